/*
 * Turns the lines of the servers file into records and finds them by name. The first call of
 * InteropServers reads the whole file, passing each line through ParseLine, where Needed refuses a
 * missing or empty value. Later calls share that list, so the references handed out stay valid
 * until the program ends.
 */
#include "tests/interop/InteropServers.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace vesk::test {

namespace {

std::string Needed(const std::map<std::string, std::string>& words, const std::string& key,
                   const std::string& line) {
    const auto found = words.find(key);
    if (found == words.end() || found->second.empty())
        throw std::runtime_error("servers.env: no " + key + " in: " + line);
    return found->second;
}

TInteropServer ParseLine(const std::string& line) {
    std::map<std::string, std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        // Only the first '=' splits, so "password=a=b" gives the value "a=b". A value cannot hold
        // a blank, since blanks separate the words.
        const auto equals = word.find('=');
        if (equals == std::string::npos)
            throw std::runtime_error("servers.env: not key=value: " + word);
        words[word.substr(0, equals)] = word.substr(equals + 1);
    }
    TInteropServer server;
    server.Name = Needed(words, "name", line);
    server.Server = Needed(words, "server", line);
    server.Host = Needed(words, "host", line);
    server.Port = std::stoi(Needed(words, "port", line));
    server.Security = Needed(words, "security", line);
    server.User = Needed(words, "user", line);
    server.Password = Needed(words, "password", line);
    server.Root = Needed(words, "root", line);
    // A server without an idle limit still has to say idle=0, because an absent key is an error.
    server.IdleSeconds = std::stoi(Needed(words, "idle", line));
    server.CaFile = Needed(words, "ca", line);
    return server;
}

std::vector<TInteropServer> ReadServers() {
    const std::filesystem::path file = InteropServersFile();
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("no " + file.string() +
                                 ": start the servers first, as root: scripts/servers start " +
                                 file.parent_path().string());
    std::vector<TInteropServer> servers;
    for (std::string line; std::getline(in, line);) {
        // A '#' marks a comment only in the first column.
        if (!line.empty() && line[0] != '#')
            servers.push_back(ParseLine(line));
    }
    return servers;
}

} // namespace

std::filesystem::path InteropServersFile() {
    const char* named = std::getenv("VESK_INTEROP_SERVERS");
    // A variable that is set but empty counts as not set.
    return named != nullptr && *named != '\0' ? std::filesystem::path(named)
                                              : std::filesystem::path(VESK_INTEROP_SERVERS_FILE);
}

const std::vector<TInteropServer>& InteropServers() {
    // If reading throws, the static stays uninitialized and the next call tries again.
    static const std::vector<TInteropServer> servers = ReadServers();
    return servers;
}

const TInteropServer& InteropServer(const std::string& name) {
    for (const TInteropServer& server : InteropServers()) {
        if (server.Name == name)
            return server;
    }
    throw std::runtime_error(InteropServersFile().string() + " names no server " + name);
}

} // namespace vesk::test
