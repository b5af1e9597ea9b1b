#pragma once

// Shared by the engine tests: an engine wired to a record of its events, and small helpers.

#include "engine/NMFtp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vesk::test {

// Everything the engine tells its owner, in order. Progress events are counted, not listed.
struct TEventRecord {
    std::vector<std::string> Events;
    std::vector<std::string> Status;
    int PacketsRecvd = 0;
    int PacketsSent = 0;
    int64_t TotalAtStart = -1;
    bool HandleFailures = false;

    void Attach(TNMFTP& ftp) {
        ftp.OnStatus = [this](const std::string& s) { Status.push_back(s); };
        ftp.OnConnect = [this] { Events.push_back("Connect"); };
        ftp.OnDisconnect = [this] { Events.push_back("Disconnect"); };
        ftp.OnConnectionFailed = [this] { Events.push_back("ConnectionFailed"); };
        ftp.OnAuthenticationNeeded = [this](bool&) { Events.push_back("AuthenticationNeeded"); };
        ftp.OnError = [this](uint16_t, const std::string& m) { Events.push_back("Error " + m); };
        ftp.OnSuccess = [this](TCmdType t) { Events.push_back("Success " + std::to_string(t)); };
        ftp.OnFailure = [this](bool& handled, TCmdType t) {
            Events.push_back("Failure " + std::to_string(t));
            handled = HandleFailures;
        };
        ftp.OnUnSupportedFunction = [this](TCmdType t) {
            Events.push_back("Unsupported " + std::to_string(t));
        };
        ftp.OnTransactionStart = [this, &ftp] {
            Events.push_back("Start");
            TotalAtStart = ftp.TransferTotal;
        };
        ftp.OnTransactionStop = [this] { Events.push_back("Stop"); };
        ftp.OnListItem = [this](const std::string& l) { Events.push_back("Item " + l); };
        ftp.OnPacketRecvd = [this] { ++PacketsRecvd; };
        ftp.OnPacketSent = [this] { ++PacketsSent; };
    }

    bool HasStatus(const std::string& line) const {
        return std::find(Status.begin(), Status.end(), line) != Status.end();
    }
};

// The message of the exception of type E that f throws; fails the test when it throws none.
template <class E, class F> std::string ThrownMessage(F&& f) {
    try {
        f();
    } catch (const E& error) {
        return error.what();
    }
    ADD_FAILURE() << "no exception of the expected type";
    return {};
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string RandomBytes(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

// A fresh folder removed at the end of the test.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesk-engine-XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    std::filesystem::path Path;
};

// Points the engine at a scripted server on loopback as the user "tester" and records its events.
inline void AttachToScriptedServer(TNMFTP& ftp, int port, int reportLevel, TEventRecord& record) {
    ftp.Host = "127.0.0.1";
    ftp.Port = port;
    ftp.UserID = "tester";
    ftp.Password = "secret";
    ftp.ReportLevel = reportLevel;
    record.Attach(ftp);
}

// Pumps the sockets until the condition holds or the bound passes.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        TPowersock::Pump(2);
    }
    return true;
}

} // namespace vesk::test
