#pragma once

// The real FTP servers that scripts/servers starts, as its servers.env describes them: one line
// per server variant, words of the form key=value.

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::test {

struct TInteropServer {
    std::string Name;   // vsftpd-plain-ipv4, ...
    std::string Server; // vsftpd, proftpd, pure-ftpd, pyftpdlib
    std::string Host;   // 127.0.0.1 or ::1
    int Port = 0;
    std::string Security; // plain, explicit, implicit
    std::string User;
    std::string Password;
    std::filesystem::path Root; // the folder the login starts in, on this machine
    int IdleSeconds = 0;        // > 0: the server drops a session idle this long
    std::filesystem::path CaFile;
};

// The file named by VESK_INTEROP_SERVERS, else the build's interop-servers/servers.env.
std::filesystem::path InteropServersFile();

// Reads the file once. Throws std::runtime_error, naming the file and how to start the servers,
// when it is missing or a line is not readable.
const std::vector<TInteropServer>& InteropServers();

// The variant of that name; throws std::runtime_error when the file has none.
const TInteropServer& InteropServer(const std::string& name);

} // namespace vesk::test
