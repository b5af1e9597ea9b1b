// FTP over TLS against real servers: the strict fixture (tests/support/tls_ftpd.py), which
// refuses data connections that do not resume the session and records what it received, and
// pyftpdlib's TLS handler.

#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineTlsSupport.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/TestCertificates.h"

#include <optional>

namespace fs = std::filesystem;
using vesk::test::PyFtpServer;
using vesk::test::PyFtpServerOptions;
using vesk::test::ReadFile;
using vesk::test::TestCertificates;
using vesk::test::TWatchdog;
using vesk::test::WriteFile;

namespace {

// A TLS record holds at most 16384 bytes, so 5,000,000 bytes need at least 306 records: 305 full
// ones leave 2880 bytes for the last. Transfers of this size therefore cross many records and do
// not end on a full one.
constexpr std::size_t FiveMegabytes = 5 * 1000 * 1000;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". No match gives 0.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Looks for the part anywhere inside a single status line; text split over two lines is not found,
// and an empty record gives false.
bool AnyStatusContains(const vesk::test::TEventRecord& record, const std::string& part) {
    return std::any_of(record.Status.begin(), record.Status.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

// Holds what every TLS fixture needs on the client side. It comes first among the bases of each
// fixture, so the engine is built before a server member of the derived class and destroyed after
// it.
class EngineTlsBase {
protected:
    // Reads the server's port, so the server must exist already. It overwrites Host, Security and
    // CaFile, which is why tests that want other values set them after this call and before
    // Connect.
    void Prepare(const PyFtpServer& server, TFtpSecurity security) {
        ftp.Host = "127.0.0.1";
        ftp.Port = server.Port();
        ftp.UserID = PyFtpServer::User;
        ftp.Password = PyFtpServer::Password;
        ftp.ReportLevel = 2;
        ftp.ParseList = true;
        ftp.Security = security;
        // With this file the server's certificate passes the check for 127.0.0.1. Clearing it
        // afterwards is how tests bring about an unknown issuer.
        ftp.CaFile = TestCertificates::Get().CaFile.string();
        record.Attach(ftp);
    }

    TNMFTP ftp;
    vesk::test::TEventRecord record;
    vesk::test::TTempFolder local;
    // Declared last so that it is destroyed first: its hook keeps a reference to ftp and must be
    // removed while ftp still lives. The 90 seconds run from the building of the fixture, so they
    // also cover starting a server that is a fixture member.
    TWatchdog watchdog{ftp, std::chrono::seconds(90)};
};

// Options for the strict fixture. The second argument is the reply code sent after a download that
// ends without a TLS close; left out, no such download is asked for.
PyFtpServerOptions Strict(const std::string& tlsMax, const std::string& unclosed = "") {
    PyFtpServerOptions options;
    options.TlsCertificate = TestCertificates::Get().ServerPem;
    options.Strict = true;
    options.TlsMax = tlsMax;
    options.UnclosedDownload = unclosed;
    return options;
}

// --- Transfers resume the control connection's session, TLS 1.2 and 1.3 ---

struct TTransferCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits and underscores.
    const char* Name;
    // Upper limit given to the server, and also the version the test expects: "1.2" stands for
    // TLSv1.2, other values for TLSv1.3.
    std::string TlsMax;
    bool Passive;
};

class EngineTlsTransfer : public EngineTlsBase, public testing::TestWithParam<TTransferCase> {
protected:
    // GetParam() can be used here because GoogleTest sets the parameter before it builds the
    // fixture. Each case gets its own server and so its own transcript.
    PyFtpServer server{Strict(GetParam().TlsMax)};
};

// Opens three data connections in one session, for the list, the download and the upload, and
// compares the server's transcript with the engine's own status lines. Both sides have to report
// the same version and a resumed session.
TEST_P(EngineTlsTransfer, ListDownloadAndUploadByteForByteOnResumedSessions) {
    const std::string version = GetParam().TlsMax == "1.2" ? "TLSv1.2" : "TLSv1.3";
    const std::string content = vesk::test::RandomBytes(FiveMegabytes, 11);
    WriteFile(server.Home() / "down.bin", content);
    WriteFile(local.Path / "up.bin", content);
    Prepare(server, TFtpSecurity::Explicit);
    ftp.Passive = GetParam().Passive;

    ftp.Connect();
    ftp.SetTransferType(2);
    ftp.ListRemote();
    ASSERT_NE(ftp.DirectoryList, nullptr);
    // up.bin exists only in the local folder at this point, so down.bin is the whole listing;
    // after the upload there would be two names.
    EXPECT_EQ(ftp.DirectoryList->Names, (std::vector<std::string>{"down.bin"}));
    ftp.RetrieveFile("down.bin", (local.Path / "down.bin").string());
    ftp.StoreFile((local.Path / "up.bin").string());
    ftp.Disconnect();

    EXPECT_EQ(ReadFile(local.Path / "down.bin"), content);
    EXPECT_EQ(ReadFile(server.Home() / "up.bin"), content);
    const std::string transcript = server.Transcript();
    // The order is the point: AUTH TLS comes before the login, so the password travels encrypted,
    // and PBSZ and PROT P come before the first data connection. Anything sent earlier would break
    // the prefix.
    EXPECT_TRUE(transcript.starts_with("AUTH TLS\nUSER tester\nPASS ****\nPBSZ 0\nPROT P\n"))
        << transcript;
    // One for each of ListRemote, RetrieveFile and StoreFile. A connection that was made without
    // resuming would leave the count short.
    EXPECT_EQ(Count(transcript, "DATA " + version + " resumed"), 3u) << transcript;
    // Only the upload has the client as sender, so its closing of the TLS layer is looked for
    // once. Without that close the server could not tell a complete upload from a cut one.
    EXPECT_EQ(Count(transcript, "UPLOAD-TLS-CLOSE yes"), 1u) << transcript;
    // Passive mode asks for a new port for each of the three data connections; active mode must
    // not ask at all.
    EXPECT_EQ(Count(transcript, "PASV\n"), GetParam().Passive ? 3u : 0u) << transcript;
    EXPECT_TRUE(AnyStatusContains(record, "TLS: " + version + ", "));
    // The same three connections as the engine reports them. Prefix and suffix are tested on one
    // line, so a version from one connection cannot pair with the resumption of another.
    EXPECT_EQ(std::count_if(record.Status.begin(), record.Status.end(),
                            [&](const std::string& s) {
                                return s.starts_with("TLS data connection: " + version) &&
                                       s.ends_with(", session resumed");
                            }),
              3);
    EXPECT_FALSE(AnyStatusContains(record, PyFtpServer::Password));
}

// Crosses both data connection modes with both versions, since who opens the TCP connection
// changes between the modes while the session must be resumed in all four.
INSTANTIATE_TEST_SUITE_P(Versions, EngineTlsTransfer,
                         testing::Values(TTransferCase{"ActiveTls12", "1.2", false},
                                         TTransferCase{"ActiveTls13", "1.3", false},
                                         TTransferCase{"PassiveTls12", "1.2", true},
                                         TTransferCase{"PassiveTls13", "1.3", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Certificates that fail the check end the session before the login ---

struct TRefusalCase {
    std::string Name;
    std::string Host;
    bool WithCaFile;
    bool PinOther; // only the other certificate's fingerprint trusted
    TCertificateProblem Problem;
};

// GoogleTest finds this by the argument's type and uses it to show the parameter; without it a
// failure would print the struct as raw bytes.
void PrintTo(const TRefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineTlsRefusal : public EngineTlsBase, public testing::TestWithParam<TRefusalCase> {
protected:
    PyFtpServer server{Strict("1.3")};
};

// Connect has to throw, and the details are copied out of the exception because it is gone once
// the handler ends. If Connect returns, refused stays empty and the assertion after the handler
// stops the test.
TEST_P(EngineTlsRefusal, EndsBeforeUserWithReasonAndFingerprint) {
    const TRefusalCase& c = GetParam();
    Prepare(server, TFtpSecurity::Explicit);
    ftp.Host = c.Host;
    if (!c.WithCaFile)
        ftp.CaFile.clear();
    // The CA file stays set in this case and the name matches, so the certificate would pass the
    // ordinary check. FingerprintOnly makes the pin decide alone, and the pin belongs to another
    // certificate.
    if (c.PinOther) {
        ftp.TrustedFingerprint = TestCertificates::Get().OtherFingerprint;
        ftp.FingerprintOnly = true;
    }

    std::optional<TCertificateInfo> refused;
    try {
        ftp.Connect();
    } catch (const ECertificateRefused& e) {
        refused = e.Info();
        EXPECT_NE(std::string(e.what()).find(TestCertificates::Get().ServerFingerprint),
                  std::string::npos)
            << e.what();
    }

    ASSERT_TRUE(refused.has_value()) << "the certificate was not refused";
    EXPECT_EQ(refused->Problem, c.Problem) << refused->Detail;
    EXPECT_EQ(refused->Fingerprint, TestCertificates::Get().ServerFingerprint);
    EXPECT_EQ(refused->Subject, "CN=127.0.0.1");
    EXPECT_FALSE(ftp.IsConnected);
    // The server may still be reading what little we sent; what it has must not hold a login.
    EXPECT_TRUE(vesk::test::PumpUntil([&] { return server.Transcript() == "AUTH TLS\n"; },
                                      std::chrono::seconds(20)))
        << server.Transcript();
    EXPECT_EQ(server.Transcript().find("USER"), std::string::npos) << server.Transcript();
}

// Each row spoils one thing and leaves the rest in order: the issuer, the name, or the pinned
// fingerprint. That way the reported problem can be traced to a single cause.
INSTANTIATE_TEST_SUITE_P(Certificates, EngineTlsRefusal,
                         testing::Values(TRefusalCase{"UntrustedIssuer", "127.0.0.1", false, false,
                                                      TCertificateProblem::UnknownIssuer},
                                         TRefusalCase{"NameDoesNotMatch", "localhost", true, false,
                                                      TCertificateProblem::NameMismatch},
                                         TRefusalCase{"WrongPinnedFingerprint", "127.0.0.1", true,
                                                      true, TCertificateProblem::Other}),
                         [](const auto& info) { return info.param.Name; });

// --- The owner decides on a certificate that fails the check ---

class EngineTlsTrust : public EngineTlsBase, public testing::Test {
protected:
    // Without a CA file the certificate fails as having an unknown issuer, so the decision falls
    // to the handler. The handler reads answer when it is called, so a test can change the reply
    // between two connections.
    void SetUp() override {
        Prepare(server, TFtpSecurity::Explicit);
        ftp.CaFile.clear();
        ftp.OnCertificateCheck = [this](const TCertificateInfo& info) {
            asked.push_back(info);
            return answer;
        };
    }

    PyFtpServer server{Strict("1.3")};
    // One element for each question, kept across all connections of a test, so its size shows
    // whether a later Connect asked again.
    std::vector<TCertificateInfo> asked;
    TCertificateTrust answer = TCertificateTrust::Refuse;
};

// Trust for one session also covers its data connection: the listing makes a second TLS
// connection, yet only one question is recorded. The fingerprint property stays empty, so nothing
// is kept for later.
TEST_F(EngineTlsTrust, TrustedOnceTheSessionWorks) {
    answer = TCertificateTrust::Once;
    ftp.Connect();
    ftp.ListRemote();
    ftp.Disconnect();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Problem, TCertificateProblem::UnknownIssuer);
    EXPECT_FALSE(asked[0].Changed);
    EXPECT_EQ(asked[0].Fingerprint, TestCertificates::Get().ServerFingerprint);
    EXPECT_TRUE(ftp.TrustedFingerprint.empty());
    EXPECT_NE(server.Transcript().find("DATA TLSv1.3 resumed"), std::string::npos);
}

// The first answer stores the fingerprint in the engine. The second Connect runs with the answer
// set to Refuse, so it would throw if the handler were asked; the count of 1 confirms that it was
// not.
TEST_F(EngineTlsTrust, TrustedAlwaysThenTrustedWithoutAsking) {
    answer = TCertificateTrust::Always;
    ftp.Connect();
    ftp.Disconnect();
    EXPECT_TRUE(SameFingerprint(ftp.TrustedFingerprint, TestCertificates::Get().ServerFingerprint));

    answer = TCertificateTrust::Refuse;
    ftp.Connect();
    ftp.Disconnect();
    EXPECT_EQ(asked.size(), 1u);
}

// Turns a fingerprint such as "AB:CD" into "abcd" and expects it to match. The cast to unsigned
// char is needed because std::tolower is undefined for negative values.
TEST_F(EngineTlsTrust, StoredFingerprintInAnyCaseAndWithoutColonsTrustedWithoutAsking) {
    std::string plain;
    for (char ch : TestCertificates::Get().ServerFingerprint)
        if (ch != ':')
            plain += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ftp.TrustedFingerprint = plain;
    ftp.Connect();
    ftp.Disconnect();
    EXPECT_TRUE(asked.empty());
}

// A stored fingerprint that differs from the server's sets Changed, which lets the owner tell a
// replaced certificate from one seen for the first time. The answer is left at Refuse.
TEST_F(EngineTlsTrust, ChangedCertificateIsAskedAboutAndRefusedByDefault) {
    ftp.TrustedFingerprint = TestCertificates::Get().OtherFingerprint;
    EXPECT_THROW(ftp.Connect(), ECertificateRefused);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].Changed);
    EXPECT_EQ(server.Transcript().find("USER"), std::string::npos);
}

// With nobody to ask, a certificate that fails the check ends the connection just as a refusal
// does, before the login.
TEST_F(EngineTlsTrust, NoHandlerRefuses) {
    ftp.OnCertificateCheck = nullptr;
    EXPECT_THROW(ftp.Connect(), ECertificateRefused);
    EXPECT_EQ(server.Transcript().find("USER"), std::string::npos);
}

// --- Data that ends without the server's TLS close ---

struct TUnclosedCase {
    std::string Name;
    // Reply code the server sends after the cut data; it is also the text a failure message must
    // start with.
    std::string Reply;
    bool Counts;
};

void PrintTo(const TUnclosedCase& c, std::ostream* os) {
    *os << c.Name;
}

class EngineTlsUnclosed : public EngineTlsBase, public testing::TestWithParam<TUnclosedCase> {
protected:
    PyFtpServer server{Strict("1.3", GetParam().Reply)};
};

// All the bytes arrive in both cases and only the TLS close is missing, so the reply on the
// control connection decides: 226 makes the download a success, 426 makes it throw.
TEST_P(EngineTlsUnclosed, CountsOnlyOnASuccessReplyAndSaysSo) {
    const TUnclosedCase& c = GetParam();
    const std::string content = vesk::test::RandomBytes(1 << 20, 5);
    WriteFile(server.Home() / "cut.bin", content);
    Prepare(server, TFtpSecurity::Explicit);
    ftp.Connect();
    // Drops the events of Connect, so the last event checked below belongs to the download.
    record.Events.clear();

    bool failed = false;
    try {
        ftp.RetrieveFile("cut.bin", (local.Path / "cut.bin").string());
    } catch (const FTPException& e) {
        failed = true;
        EXPECT_TRUE(std::string(e.what()).starts_with(c.Reply)) << e.what();
    }

    EXPECT_EQ(failed, !c.Counts);
    EXPECT_EQ(record.Events.back(), c.Counts ? "Success 8" : "Failure 8");
    // The missing close is reported in both cases; the second message, that the data counts all
    // the same, belongs to the success reply alone.
    EXPECT_TRUE(AnyStatusContains(record, "the data ended without a TLS close"));
    EXPECT_EQ(AnyStatusContains(record, "the data without a TLS close counts"), c.Counts);
    // The received bytes stay on disk even when the download is reported as failed.
    EXPECT_EQ(ReadFile(local.Path / "cut.bin"), content);
    // The session stays in step.
    ftp.ListRemote();
    ftp.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Replies, EngineTlsUnclosed,
                         testing::Values(TUnclosedCase{"Reply226Counts", "226", true},
                                         TUnclosedCase{"Reply426Fails", "426", false}),
                         [](const auto& info) { return info.param.Name; });

// --- pyftpdlib: a cancelled download, implicit TLS ---

PyFtpServerOptions Pyftpdlib(bool implicit) {
    // Strict is not switched on here, and with implicit set the server expects the TLS handshake
    // before it sends its greeting.
    PyFtpServerOptions options;
    options.TlsCertificate = TestCertificates::Get().ServerPem;
    options.Implicit = implicit;
    return options;
}

class EngineTlsPyftpdlib : public EngineTlsBase, public testing::Test {};

// The file has 32 << 20 = 33,554,432 bytes, so an abort from the first packet event comes long
// before the end. What follows checks that the control connection survives and answers the next
// commands correctly.
TEST_F(EngineTlsPyftpdlib, CancelledDownloadThenTheNextCommandsAtOnce) {
    PyFtpServer server(Pyftpdlib(false));
    WriteFile(server.Home() / "large.bin", vesk::test::RandomBytes(32 << 20, 3));
    WriteFile(server.Home() / "small.txt", "small");
    Prepare(server, TFtpSecurity::Explicit);
    ftp.Connect();
    ftp.SetTransferType(2);

    ftp.OnPacketRecvd = [this] { ftp.AbortTransfer(); };
    EXPECT_THROW(ftp.RetrieveFile("large.bin", (local.Path / "large.bin").string()), EAbortError);
    // Must be removed before the next transfer, or the handler would abort small.txt as well.
    ftp.OnPacketRecvd = nullptr;

    ASSERT_TRUE(ftp.IsConnected);
    // First command after the abort. A leftover reply of the cancelled transfer would be taken as
    // its answer and give a wrong folder.
    EXPECT_EQ(ftp.CurrentRemoteDir(), "/");
    ftp.RetrieveFile("small.txt", (local.Path / "small.txt").string());
    EXPECT_EQ(ReadFile(local.Path / "small.txt"), "small");
    ftp.ListRemote();
    ASSERT_NE(ftp.DirectoryList, nullptr);
    EXPECT_EQ(ftp.DirectoryList->Names.size(), 2u);
    ftp.Disconnect();
}

TEST_F(EngineTlsPyftpdlib, ImplicitTlsFromTheFirstByte) {
    PyFtpServer server(Pyftpdlib(true));
    const std::string content = vesk::test::RandomBytes(FiveMegabytes, 9);
    WriteFile(server.Home() / "down.bin", content);
    WriteFile(local.Path / "up.bin", content);
    Prepare(server, TFtpSecurity::Implicit);

    ftp.Connect();
    ftp.SetTransferType(2);
    ftp.RetrieveFile("down.bin", (local.Path / "down.bin").string());
    ftp.StoreFile((local.Path / "up.bin").string());
    ftp.Disconnect();

    EXPECT_EQ(ReadFile(local.Path / "down.bin"), content);
    EXPECT_EQ(ReadFile(server.Home() / "up.bin"), content);
    // Guards the three indexed reads below. Their order shows implicit TLS: the handshake is
    // reported before the server's 220 greeting, whereas AUTH TLS can only follow a greeting.
    ASSERT_GE(record.Status.size(), 3u);
    EXPECT_TRUE(record.Status[0].starts_with("Se espera cada respuesta")) << record.Status[0];
    EXPECT_TRUE(record.Status[1].starts_with("TLS: TLSv1.3")) << record.Status[1];
    EXPECT_TRUE(record.Status[2].starts_with("220")) << record.Status[2];
    // No such command went out; the server's list of features may still name it.
    EXPECT_FALSE(record.HasStatus("AUTH TLS"));
}

// The certificate names the address; the user may type it in brackets, as in a URL.
TEST_F(EngineTlsPyftpdlib, IPv6AddressCheckedWithOrWithoutBrackets) {
    PyFtpServerOptions options = Pyftpdlib(false);
    options.Host = "::1";
    PyFtpServer server(options);
    WriteFile(server.Home() / "file.txt", "over IPv6");
    Prepare(server, TFtpSecurity::Explicit);
    // Four sessions, two modes by two spellings. PORT and PASV can carry only IPv4 addresses, so
    // both modes take a different path here than in the IPv4 tests.
    for (const bool passive : {false, true}) {
        for (const std::string host : {"::1", "[::1]"}) {
            SCOPED_TRACE(host + (passive ? " passive" : " active"));
            ftp.Host = host;
            ftp.Passive = passive;
            ftp.Connect();
            ftp.RetrieveFile("file.txt", (local.Path / "file.txt").string());
            ftp.Disconnect();
            EXPECT_EQ(ReadFile(local.Path / "file.txt"), "over IPv6");
        }
    }
    // Covers all four sessions: the certificate passed by its address and not by a decision of the
    // user.
    EXPECT_FALSE(AnyStatusContains(record, "certificate trusted by the user"));
}

} // namespace
