// Against a real server (pyftpdlib): what it offers after the login, the facts it knows of one
// file, resuming transfers cut in the middle, and text line ends both ways.

#include "tests/engine/EngineHarness.h"
#include "tests/support/PyFtpServer.h"

#include <sys/stat.h>

namespace fs = std::filesystem;
using vesk::test::PyFtpServer;
using vesk::test::RandomBytes;
using vesk::test::ReadFile;
using vesk::test::WriteFile;

namespace {

class EngineRealResume : public testing::Test {
protected:
    void SetUp() override {
        ftp.Host = "127.0.0.1";
        ftp.Port = server.Port();
        ftp.UserID = PyFtpServer::User;
        ftp.Password = PyFtpServer::Password;
        ftp.ReportLevel = 1;
        record.Attach(ftp);
        ftp.Connect();
        ftp.SetTransferType(2);
    }

    void TearDown() override { ftp.Disconnect(); }

    PyFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder local;
};

TEST_F(EngineRealResume, FeaturesAndFactsOfAFile) {
    EXPECT_TRUE(ftp.HasFeature("SIZE"));
    EXPECT_TRUE(ftp.HasFeature("mdtm"));
    EXPECT_FALSE(ftp.HasFeature("SIZ"));
    EXPECT_TRUE(ftp.FeatureLine("REST").starts_with("REST STREAM"));

    WriteFile(server.Home() / "f.bin", RandomBytes(12345));
    EXPECT_EQ(ftp.RemoteSize("f.bin"), 12345);
    EXPECT_EQ(ftp.RemoteSize("missing.bin"), -1);

    const std::time_t when = 1'600'000'000;
    ASSERT_TRUE(ftp.SetRemoteModified("f.bin", when));
    struct stat info {};
    ASSERT_EQ(::stat((server.Home() / "f.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, when);
    std::time_t read = 0;
    ASSERT_TRUE(ftp.RemoteModified("f.bin", read));
    EXPECT_EQ(read, when);
    EXPECT_FALSE(ftp.RemoteModified("missing.bin", read));
}

// A transfer cut in the middle goes on from where the target ends: the target is whole, byte
// for byte, and "REST" went to the server. A tail past the offset is replaced, not kept.
TEST_F(EngineRealResume, GoesOnFromTheOffsetBothWays) {
    const std::string bytes = RandomBytes(700'001, 11);
    const int64_t offset = 300'007;
    struct TRow {
        const char* Name;
        bool Download;
    };
    for (const TRow row : {TRow{"Download", true}, TRow{"Upload", false}}) {
        SCOPED_TRACE(row.Name);
        record.Status.clear();
        const fs::path remote = server.Home() / (std::string(row.Name) + ".bin");
        const fs::path mine = local.Path / (std::string(row.Name) + ".bin");
        WriteFile(row.Download ? remote : mine, bytes);
        WriteFile(row.Download ? mine : remote, bytes.substr(0, offset) + "tail past the offset");
        if (!row.Download)
            fs::resize_file(remote, offset);
        TTransferOptions options;
        options.RestartAt = offset;
        if (row.Download)
            ftp.RetrieveFile(remote.filename().string(), mine.string(), options);
        else
            ftp.StoreFile(mine.string(), remote.filename().string(), options);
        EXPECT_TRUE(record.HasStatus("REST 300007"));
        EXPECT_TRUE(ReadFile(row.Download ? mine : remote) == bytes);
    }
}

// "TYPE A" carries CR LF on the wire: LF and CR LF files arrive with LF on both sides here, a
// CR without LF stays.
TEST_F(EngineRealResume, TextLineEndsRoundTrip) {
    struct TRow {
        const char* Name;
        std::string Local;
        std::string Stored; // on the server, after the upload; also what comes back
    };
    const TRow rows[] = {
        {"LineFeeds", "one\ntwo\n", "one\ntwo\n"},
        {"CrLf", "one\r\ntwo\r\n", "one\ntwo\n"},
        {"LoneCr", "a\rb\nc\r\rd", "a\rb\nc\r\rd"},
    };
    ftp.SetTransferType(1);
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const fs::path mine = local.Path / (std::string(row.Name) + ".txt");
        const fs::path back = local.Path / (std::string(row.Name) + ".back");
        WriteFile(mine, row.Local);
        ftp.StoreFile(mine.string(), mine.filename().string());
        EXPECT_EQ(ReadFile(server.Home() / mine.filename()), row.Stored);
        ftp.RetrieveFile(mine.filename().string(), back.string());
        EXPECT_EQ(ReadFile(back), row.Stored);
    }
}

} // namespace
