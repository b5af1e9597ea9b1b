// A server that drops an idle session (the vsftpd variant with a short idle_session_timeout):
// the engine notices the close while nothing runs (vsftpd's "421 Timeout." is not read, since no
// command waits for it), and the next command reopens the session
// through OnConnectionRequired, as the window does, without an error reaching the caller.

#include "tests/interop/InteropCell.h"

using vesk::test::ReadFile;

namespace {

class InteropIdle : public vesk::test::TInteropCellTest {};

TEST_P(InteropIdle, DroppedIdleSessionReopensSilently) {
    ASSERT_GT(Server().IdleSeconds, 0);
    WriteServerFile(Folder() / "after.txt", "after");
    int reopened = 0;
    ftp.OnConnectionRequired = [&](bool& handled) {
        ++reopened;
        Connect(ftp, record);
        handled = true;
    };

    const bool dropped = vesk::test::PumpUntil([&] { return !ftp.IsConnected; },
                                               std::chrono::seconds(Server().IdleSeconds * 10));
    ASSERT_TRUE(dropped) << "the server did not drop the idle session";

    ftp.RetrieveFile("after.txt", (local.Path / "after.txt").string());

    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(ReadFile(local.Path / "after.txt"), "after");
    EXPECT_TRUE(ftp.IsConnected);
}

INSTANTIATE_TEST_SUITE_P(
    Idle, InteropIdle,
    testing::Values(vesk::test::TCell{"vsftpd_idle_active", "vsftpd-idle-ipv4", false},
                    vesk::test::TCell{"vsftpd_idle_passive", "vsftpd-idle-ipv4", true}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
