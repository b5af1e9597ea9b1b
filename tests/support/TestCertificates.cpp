/*
 * Makes one set of test certificates per process by running a shell script on a temporary folder.
 * The first call to Get() does the work, later calls return the same object, and the folder is
 * deleted when that object is destroyed at exit.
 */
#include "tests/support/TestCertificates.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vesk::test {

namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file is missing or empty.
std::string FirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

const TestCertificates& TestCertificates::Get() {
    // Initialised once even with several threads; if the constructor throws, the next call tries
    // again.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates() {
    std::string pattern = (fs::temp_directory_path() / "vesk-certificates-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    folder = pattern;
    const std::string command =
        std::string("/bin/sh '") + VESK_MAKE_CERTIFICATES + "' '" + folder.string() + "'";
    if (std::system(command.c_str()) != 0) {
        // The destructor does not run after a throwing constructor.
        fs::remove_all(folder);
        throw std::runtime_error("the test certificates could not be made (is the Debian package "
                                 "openssl installed?): " +
                                 command);
    }
    CaFile = folder / "ca.pem";
    ServerPem = folder / "server.pem";
    ServerFingerprint = FirstLine(folder / "server.sha256");
    OtherPem = folder / "other.pem";
    OtherFingerprint = FirstLine(folder / "other.sha256");
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace vesk::test
