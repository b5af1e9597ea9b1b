#pragma once

#include <filesystem>
#include <string>

namespace vesk::test {

// Certificates for the TLS tests, made with the openssl program once per test process (see
// make-test-certificates.sh) in a temporary folder removed at exit.
class TestCertificates {
public:
    // Throws std::runtime_error when they cannot be made.
    static const TestCertificates& Get();

    std::filesystem::path CaFile;    // the test authority: trusted only where a test names it
    std::filesystem::path ServerPem; // for 127.0.0.1, signed by CaFile; certificate and key
    std::string ServerFingerprint;   // as openssl prints it: uppercase pairs, colons
    std::filesystem::path OtherPem;  // self-signed for 127.0.0.1; certificate and key
    std::string OtherFingerprint;

    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

private:
    TestCertificates();
    std::filesystem::path folder;
};

} // namespace vesk::test
