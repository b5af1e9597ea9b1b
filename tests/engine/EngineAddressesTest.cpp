// Host names with several addresses: each tried in turn, bounded, and logged; the first that
// answers is used. The addresses come from a stand-in resolver; every one is on loopback.

#include "tests/engine/EngineHarness.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using vesk::test::FakeFtpServer;
using vesk::test::ThrownMessage;

namespace {

// An address that never answers: a listener on 127.0.0.2 and the given port whose one queue
// place is taken, so a further connection is never completed.
class TSilentAddress {
public:
    explicit TSilentAddress(int port) {
        sockaddr_in address = vesk::test::LoopbackAddress(port);
        ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
        Listener = vesk::test::OpenTcpSocket();
        if (::bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(Listener, 0) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.2");
        Filler = vesk::test::OpenTcpSocket();
        vesk::test::ConnectWithin(Filler, address, vesk::test::Clock::now() + 20s);
    }
    ~TSilentAddress() {
        ::close(Filler);
        ::close(Listener);
    }
    TSilentAddress(const TSilentAddress&) = delete;
    TSilentAddress& operator=(const TSilentAddress&) = delete;

private:
    int Listener = -1;
    int Filler = -1;
};

struct TAddressCase {
    std::string Name;
    std::vector<std::string> Addresses; // what the name resolves to, in order
    std::string FirstFailure;           // why the first address fails
    bool Silent;                        // the first address never answers
};

void PrintTo(const TAddressCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineAddresses : public testing::TestWithParam<TAddressCase> {
protected:
    void TearDown() override { TPowersock::SetResolverHook(nullptr); }

    FakeFtpServer server;
    TNMFTP ftp;
    vesk::test::TEventRecord record;
};

TEST_P(EngineAddresses, TheFirstAddressThatAnswersIsUsed) {
    const TAddressCase& c = GetParam();
    std::unique_ptr<TSilentAddress> silent;
    if (c.Silent)
        silent = std::make_unique<TSilentAddress>(server.Port());
    std::vector<std::string> asked;
    TPowersock::SetResolverHook([&](const std::string& name) {
        asked.push_back(name);
        return c.Addresses;
    });
    AttachToScriptedServer(ftp, server.Port(), 2, record);
    ftp.Host = "ftp.example.test";
    ftp.ConnectAttemptTimeOut = 1500;
    bool resolved = false;
    ftp.OnHostResolved = [&] { resolved = true; };
    server.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    server.Expect("QUIT").Send("221 Bye\r\n").Start();

    const auto start = std::chrono::steady_clock::now();
    ftp.Connect();
    const auto took = std::chrono::steady_clock::now() - start;
    ftp.Disconnect();

    EXPECT_EQ(asked, std::vector<std::string>{"ftp.example.test"});
    EXPECT_TRUE(resolved);
    if (c.Silent) {
        EXPECT_GE(took, 1500ms);
        EXPECT_LT(took, 6500ms);
    }
    const std::string port = " port " + std::to_string(server.Port());
    const std::string first = "Connecting to " + c.Addresses[0] + port;
    // The reply bound is said once before the first attempt.
    ASSERT_GE(record.Status.size(), 4u);
    EXPECT_TRUE(record.Status[0].starts_with("Se espera cada respuesta"));
    const std::vector<std::string> attempts(record.Status.begin() + 1, record.Status.begin() + 4);
    EXPECT_EQ(attempts, (std::vector<std::string>{first, first + " failed: " + c.FirstFailure,
                                                  "Connecting to 127.0.0.1" + port}));
    EXPECT_EQ(record.Events, (std::vector<std::string>{"Connect", "Disconnect"}));
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Names, EngineAddresses,
    testing::Values(
        TAddressCase{"RefusedThenAnswers", {"127.0.0.3", "127.0.0.1"}, "Connection refused", false},
        TAddressCase{"SilentThenAnswers", {"127.0.0.2", "127.0.0.1"}, "Connection Timed out", true},
        TAddressCase{"IPv6ThenIPv4", {"::1", "127.0.0.1"}, "Connection refused", false}),
    [](const auto& info) { return info.param.Name; });

// When no address answers, the last one's failure is the error, reported as a single
// address's always was.
TEST(EngineAddressesNoneAnswers, TheLastFailureIsReported) {
    std::vector<std::string> addresses{"127.0.0.3", "127.0.0.4"};
    TPowersock::SetResolverHook([&](const std::string&) { return addresses; });
    // A port held on every IPv4 address without listening: nothing can answer on it.
    const int held = vesk::test::OpenTcpSocket();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&any), length), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&any), &length), 0);
    const std::string port = std::to_string(ntohs(any.sin_port));
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    AttachToScriptedServer(ftp, ntohs(any.sin_port), 2, record);
    ftp.Host = "ftp.example.test";

    EXPECT_EQ(ThrownMessage<ESockError>([&] { ftp.Connect(); }), "Connection refused");
    TPowersock::SetResolverHook(nullptr);

    EXPECT_FALSE(ftp.IsConnected);
    EXPECT_EQ(record.Events, (std::vector<std::string>{"ConnectionFailed"}));
    ::close(held);
    EXPECT_TRUE(
        record.HasStatus("Connecting to 127.0.0.3 port " + port + " failed: Connection refused"));
    EXPECT_TRUE(record.HasStatus("Connecting to 127.0.0.4 port " + port));
}

// A literal address is used as it is, with or without brackets, and asks no resolver.
TEST(EngineAddressesLiteral, IPv6LiteralWithOrWithoutBrackets) {
    for (const std::string host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        FakeFtpServer server6(AF_INET6);
        bool asked = false;
        TPowersock::SetResolverHook([&](const std::string&) {
            asked = true;
            return std::vector<std::string>{};
        });
        TNMFTP ftp;
        vesk::test::TEventRecord record;
        AttachToScriptedServer(ftp, server6.Port(), 2, record);
        ftp.Host = host;
        server6.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
        server6.Expect("QUIT").Send("221 Bye\r\n").Start();
        ftp.Connect();
        EXPECT_TRUE(ftp.IsIPv6());
        EXPECT_EQ(ftp.PeerAddress(), "::1");
        ftp.Disconnect();
        TPowersock::SetResolverHook(nullptr);
        EXPECT_FALSE(asked);
        ASSERT_TRUE(server6.WaitDone());
        EXPECT_EQ(server6.Failure(), "");
    }
}

// Over IPv6 the port is announced with "EPRT", naming the control connection's own address;
// the server's data connection arrives there.
TEST(EngineAddressesIPv6, ActiveModeAnnouncesWithEprt) {
    FakeFtpServer server6(AF_INET6);
    TNMFTP ftp;
    vesk::test::TEventRecord record;
    AttachToScriptedServer(ftp, server6.Port(), 2, record);
    ftp.Host = "::1";
    server6.Send("220 ready\r\n").Expect("USER tester").Send("230 Logged in\r\n");
    server6.Expect("EPRT |2|::1|").Send("200 EPRT ok\r\n").Expect("LIST").Send("150 Here\r\n");
    server6.DataSend("seis\r\n").Send("226 Done\r\n");
    server6.Expect("QUIT").Send("221 Bye\r\n").Start();
    ftp.Connect();
    record.Events.clear();

    ftp.ListRemote();
    ftp.Disconnect();

    EXPECT_EQ(record.Events,
              (std::vector<std::string>{"Start", "Item seis", "Stop", "Success 4", "Disconnect"}));
    ASSERT_TRUE(server6.WaitDone());
    EXPECT_EQ(server6.Failure(), "");
    const std::string eprt = server6.Lines().at(2);
    EXPECT_TRUE(record.HasStatus(eprt));
    const std::string port = eprt.substr(12, eprt.size() - 13);
    EXPECT_GT(std::stoi(port), 0) << eprt;
    EXPECT_EQ(eprt, "EPRT |2|::1|" + port + "|");
}

} // namespace
