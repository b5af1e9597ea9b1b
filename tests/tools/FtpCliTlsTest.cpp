// vesk-ftp-cli over TLS: --tls, ftps:// addresses, --ca-file and --fingerprint.

#include "tests/support/PyFtpServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/tools/RunProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using vesk::test::PyFtpServer;
using vesk::test::PyFtpServerOptions;
using vesk::test::RunProcess;
using vesk::test::TestCertificates;

namespace {

const std::string Cli = VESK_FTP_CLI;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Lowercase(std::string text) {
    std::erase(text, ':');
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

PyFtpServerOptions Tls(bool implicit = false, bool strict = false) {
    PyFtpServerOptions options;
    options.TlsCertificate = TestCertificates::Get().ServerPem;
    options.Implicit = implicit;
    options.Strict = strict;
    return options;
}

std::string Address(const std::string& scheme, const std::string& host, int port,
                    const std::string& path = "") {
    return scheme + "://" + host + ":" + std::to_string(port) + "/" + path;
}

TEST(FtpCliTls, ExplicitUploadAndDownloadWithTheAuthorityFile) {
    PyFtpServer server(Tls());
    const fs::path local = server.Home().parent_path();
    const std::string content(3 * 1024 * 1024 + 5, 'x');
    std::ofstream(local / "up.bin", std::ios::binary) << content;
    const std::string ca = TestCertificates::Get().CaFile.string();

    const auto put = RunProcess(Cli, {"--tls", "--ca-file", ca, "put", (local / "up.bin").string(),
                                      Address("ftp", "127.0.0.1", server.Port())});
    ASSERT_EQ(put.status, 0) << put.err;
    const auto get = RunProcess(Cli, {"--log", "--tls", "--ca-file", ca, "get",
                                      Address("ftp", "127.0.0.1", server.Port(), "up.bin"),
                                      (local / "down.bin").string()});
    ASSERT_EQ(get.status, 0) << get.err;

    EXPECT_EQ(ReadFile(server.Home() / "up.bin"), content);
    EXPECT_EQ(ReadFile(local / "down.bin"), content);
    EXPECT_NE(get.err.find("   AUTH TLS\n"), std::string::npos) << get.err;
    EXPECT_NE(get.err.find(", session resumed\n"), std::string::npos) << get.err;
}

TEST(FtpCliTls, FtpsAddressMeansImplicitTls) {
    PyFtpServer server(Tls(true));
    std::ofstream(server.Home() / "a.txt") << "a";
    const auto ls = RunProcess(Cli, {"--log", "--ca-file", TestCertificates::Get().CaFile.string(),
                                     "ls", Address("ftps", "127.0.0.1", server.Port())});
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out.substr(ls.out.rfind('\t') + 1), "a.txt\n");
    // Only the server's list of features may name it, never a command of ours.
    const std::string beforeFeatures = ls.err.substr(0, ls.err.find("211-Features"));
    EXPECT_NE(beforeFeatures.find("   PASS"), std::string::npos) << ls.err;
    EXPECT_EQ(beforeFeatures.find("AUTH TLS"), std::string::npos) << ls.err;
}

TEST(FtpCliTls, FingerprintReplacesTheAuthorityAndNameCheck) {
    PyFtpServer server(Tls());
    // Neither the authority is named nor does "localhost" match the certificate's address.
    const auto ls = RunProcess(Cli, {"--tls", "--fingerprint",
                                     Lowercase(TestCertificates::Get().ServerFingerprint), "ls",
                                     Address("ftp", "localhost", server.Port())});
    EXPECT_EQ(ls.status, 0) << ls.err;
}

TEST(FtpCliTls, FingerprintThatIsNoSha256IsAUsageError) {
    const auto ls =
        RunProcess(Cli, {"--tls", "--fingerprint", "AB:CD", "ls", "ftp://127.0.0.1:21/"});
    EXPECT_EQ(ls.status, 2);
    EXPECT_NE(ls.err.find("--fingerprint"), std::string::npos) << ls.err;
}

// The server's fingerprint with only its last hex digit changed: a pin compared on less than
// the whole of it would let it through.
std::string NearMissFingerprint() {
    std::string pin = TestCertificates::Get().ServerFingerprint;
    pin.back() = pin.back() == '0' ? '1' : '0';
    return pin;
}

// "{ca}", "{server}", "{other}" and "{near}" in Options stand for the authority file and the
// fingerprints of the server, of the other certificate and the near miss, looked up when the
// test runs rather than when the tests are listed.
std::vector<std::string> Arguments(const std::vector<std::string>& options) {
    std::vector<std::string> args;
    for (const std::string& option : options)
        args.push_back(option == "{ca}"       ? TestCertificates::Get().CaFile.string()
                       : option == "{server}" ? TestCertificates::Get().ServerFingerprint
                       : option == "{other}"  ? TestCertificates::Get().OtherFingerprint
                       : option == "{near}"   ? NearMissFingerprint()
                                              : option);
    return args;
}
struct TRefusal {
    std::string Name;
    std::vector<std::string> Options;
    std::string Host;
    std::string Reason;
};

void PrintTo(const TRefusal& c, std::ostream* os) {
    *os << c.Name;
}

class FtpCliRefusal : public testing::TestWithParam<TRefusal> {};

TEST_P(FtpCliRefusal, EndsBeforeUserWithOneLineNamingReasonAndFingerprint) {
    const TRefusal& c = GetParam();
    PyFtpServer server(Tls(false, true));
    std::vector<std::string> args = Arguments(c.Options);
    args.insert(args.end(), {"--tls", "ls", Address("ftp", c.Host, server.Port())});

    const auto ls = RunProcess(Cli, args);

    EXPECT_EQ(ls.status, 1);
    EXPECT_EQ(ls.err, "certificado del servidor rechazado: " + c.Reason + "; huella SHA-256 " +
                          TestCertificates::Get().ServerFingerprint + "\n");
    EXPECT_TRUE(ls.out.empty());
    EXPECT_EQ(server.Transcript().find("USER"), std::string::npos) << server.Transcript();
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, FtpCliRefusal,
    testing::Values(TRefusal{"UntrustedIssuer", {}, "127.0.0.1", "emisor no reconocido"},
                    TRefusal{"NameDoesNotMatch",
                             {"--ca-file", "{ca}"},
                             "localhost",
                             "emitido para otro servidor"},
                    TRefusal{"WrongFingerprint",
                             {"--fingerprint", "{other}"},
                             "127.0.0.1",
                             "la huella no es la indicada"},
                    TRefusal{"FingerprintDiffersInTheLastDigitOnly",
                             {"--fingerprint", "{near}"},
                             "127.0.0.1",
                             "la huella no es la indicada"}),
    [](const auto& info) { return info.param.Name; });

// Naming a certificate to trust asks for TLS on an "ftp://" address: the strict server sees
// "AUTH TLS" first, and no "USER" before it.
struct TImpliedTls {
    std::string Name;
    std::vector<std::string> Options;
};

void PrintTo(const TImpliedTls& c, std::ostream* os) {
    *os << c.Name;
}

class FtpCliImpliedTls : public testing::TestWithParam<TImpliedTls> {};

TEST_P(FtpCliImpliedTls, WithoutTlsOptionTheLoginIsStillProtected) {
    PyFtpServer server(Tls(false, true));
    std::ofstream(server.Home() / "a.txt") << "a";
    std::vector<std::string> args = Arguments(GetParam().Options);
    args.insert(args.end(), {"ls", Address("ftp", "127.0.0.1", server.Port())});

    const auto ls = RunProcess(Cli, args);

    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(ls.out.substr(ls.out.rfind('\t') + 1), "a.txt\n");
    EXPECT_TRUE(server.Transcript().starts_with("AUTH TLS\nUSER anonymous\n"))
        << server.Transcript();
}

INSTANTIATE_TEST_SUITE_P(Options, FtpCliImpliedTls,
                         testing::Values(TImpliedTls{"CaFile", {"--ca-file", "{ca}"}},
                                         TImpliedTls{"Fingerprint", {"--fingerprint", "{server}"}}),
                         [](const auto& info) { return info.param.Name; });

} // namespace
