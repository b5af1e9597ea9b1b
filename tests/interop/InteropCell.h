#pragma once

// One cell of the interop table: a real server (scripts/servers) in one way of opening data
// connections, plain or with TLS, over IPv4 or IPv6. Each test of a cell works in a folder of its
// own on the server, so cells and tests run in parallel.

#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineTlsSupport.h"
#include "tests/interop/InteropServers.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::test {

struct TCell {
    const char* Name;    // the test name's last part
    const char* Variant; // the name in servers.env
    bool Passive;
};

void PrintTo(const TCell& cell, std::ostream* os);

// Every cell: server x active/passive x plain/explicit TLS on IPv4, the plain ones on IPv6 too,
// and implicit TLS where the server offers it.
std::vector<TCell> Cells();

// What a server does differently, where the tests expect it (see docs/interop.md).
struct TServerTraits {
    bool ConvertsTextType;  // "TYPE A" changes line ends on the server's disk
    bool DropsTextCr;       // "TYPE A" uploads lose every CR, also one without LF
    bool KeepsLatin1Names;  // takes a name that is not UTF-8 as the bytes sent
    bool KeepsLeadingBlank; // a name's leading blank reaches the disk
    // The reply to a download cancelled over TLS may come after the engine's bound for it, which
    // then closes the session for the next command to reopen.
    bool AnswersTlsCancelLate = false;
};
TServerTraits TraitsOf(const std::string& server);

class TInteropCellTest : public testing::TestWithParam<TCell> {
protected:
    void SetUp() override;
    void TearDown() override;

    const TInteropServer& Server() const { return *FServer; }
    // The test's own folder on the server, as a path on this machine; the session is in it.
    const std::filesystem::path& Folder() const { return FFolder; }
    // Written the way the server's own sessions would have: owned by the server's user.
    void WriteServerFile(const std::filesystem::path& path, const std::string& bytes) const;
    void OwnAsServer(const std::filesystem::path& path) const;
    void SetServerModified(const std::filesystem::path& path, std::time_t utc) const;
    std::time_t ServerModified(const std::filesystem::path& path) const;

    // Opens a session as the cell says and enters the test's folder.
    void Connect(TNMFTP& engine, TEventRecord& events) const;

    TNMFTP ftp;
    TEventRecord record;
    TTempFolder local;
    TWatchdog watchdog{ftp, std::chrono::seconds(120)};

private:
    const TInteropServer* FServer = nullptr;
    std::filesystem::path FFolder;
    std::string FFolderName;
};

} // namespace vesk::test

#define INSTANTIATE_INTEROP_CELLS(Suite)                                                           \
    INSTANTIATE_TEST_SUITE_P(Cells, Suite, testing::ValuesIn(vesk::test::Cells()),                 \
                             [](const auto& info) { return std::string(info.param.Name); })
