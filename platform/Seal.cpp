#include "platform/Seal.h"

#include "platform/PrivateFile.h"

#include <array>
#include <sodium.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t SealFormat = 1; // first byte of every sealed value
constexpr std::size_t HeaderSize = 1 + crypto_secretbox_NONCEBYTES;

// Wipes itself when it goes out of scope.
struct TSecretKey {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> Bytes{};
    TSecretKey() = default;
    TSecretKey(const TSecretKey&) = delete;
    TSecretKey& operator=(const TSecretKey&) = delete;
    ~TSecretKey() { sodium_memzero(Bytes.data(), Bytes.size()); }
};

void EnsureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw ESealError("the cryptography library cannot start");
}

enum class TKeyState { Ok, Missing, Damaged, Unreadable };

TKeyState ReadKey(const fs::path& file, TSecretKey& key) {
    std::optional<std::string> bytes;
    try {
        bytes = ReadFileBytes(file);
    } catch (const std::system_error&) {
        return TKeyState::Unreadable;
    }
    if (!bytes)
        return TKeyState::Missing;
    bool ok = bytes->size() == key.Bytes.size();
    if (ok)
        std::copy(bytes->begin(), bytes->end(), key.Bytes.begin());
    sodium_memzero(bytes->data(), bytes->size());
    return ok ? TKeyState::Ok : TKeyState::Damaged;
}

constexpr const char* KeptKeyTag = ".broken";

// A key file of the wrong size can open nothing any more; it is moved aside under a name of its
// own, so that new passwords can be stored again and the old bytes stay for whoever can mend
// them. Another instance may have moved it already.
std::optional<fs::path> MoveDamagedKeyAside(const fs::path& file) {
    try {
        return MoveAside(file, KeptKeyTag);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory)
            return std::nullopt;
        throw;
    }
}

void CreateKey(const fs::path& file, TKeyState state) {
    if (state == TKeyState::Damaged)
        MoveDamagedKeyAside(file);
    TSecretKey fresh;
    randombytes_buf(fresh.Bytes.data(), fresh.Bytes.size());
    MakePrivateDirs(file.parent_path());
    PublishPrivateFileOnce(file, std::string_view(reinterpret_cast<const char*>(fresh.Bytes.data()),
                                                  fresh.Bytes.size()));
}

// The newest key set aside: the names end in the time they were set aside.
fs::path LastKeptKey(const fs::path& file) {
    const std::string prefix = file.filename().string() + KeptKeyTag + "-";
    fs::path last;
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0 && (last.empty() || name > last.filename().string()))
            last = it->path();
    }
    return last;
}

} // namespace

fs::path SealKeyFile() {
    return XdgFolder("XDG_DATA_HOME", ".local/share") / "vesk-ftp" / "key";
}

namespace {

// The program's data folder may have been made by someone else first (the demo server's
// script, for one) and left open to others: the key must not lie in such a folder.
fs::path KeyFileInPrivateFolder() {
    fs::path file = SealKeyFile();
    TightenPrivateDir(file.parent_path());
    return file;
}

} // namespace

std::vector<std::uint8_t> SealSecret(const std::string& plain) {
    EnsureSodium();
    fs::path file = KeyFileInPrivateFolder();
    TSecretKey key;
    TKeyState state = ReadKey(file, key);
    if (state == TKeyState::Missing || state == TKeyState::Damaged) {
        try {
            CreateKey(file, state);
        } catch (const std::system_error& e) {
            throw ESealError(e.what());
        }
        state = ReadKey(file, key);
    }
    if (state != TKeyState::Ok)
        throw ESealError("cannot read the key file " + file.string());
    std::vector<std::uint8_t> sealed(HeaderSize + crypto_secretbox_MACBYTES + plain.size());
    sealed[0] = SealFormat;
    unsigned char* nonce = sealed.data() + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + HeaderSize,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.Bytes.data());
    return sealed;
}

std::optional<std::string> UnsealSecret(const std::vector<std::uint8_t>& sealed) {
    EnsureSodium();
    if (sealed.size() < HeaderSize + crypto_secretbox_MACBYTES || sealed[0] != SealFormat)
        return std::nullopt;
    TSecretKey key;
    if (ReadKey(KeyFileInPrivateFolder(), key) != TKeyState::Ok)
        return std::nullopt;
    std::string plain(sealed.size() - HeaderSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   sealed.data() + HeaderSize, sealed.size() - HeaderSize,
                                   sealed.data() + 1, key.Bytes.data()) != 0)
        return std::nullopt;
    return plain;
}

TSealKeyReport CheckSealKey() {
    TSealKeyReport report{KeyFileInPrivateFolder(), {}};
    TSecretKey key;
    if (ReadKey(report.KeyFile, key) == TKeyState::Damaged) {
        try {
            if (auto kept = MoveDamagedKeyAside(report.KeyFile))
                report.KeptAs = *kept;
        } catch (const std::system_error&) {
            // left where it is: a later seal tries again
        }
    }
    if (report.KeptAs.empty())
        report.KeptAs = LastKeptKey(report.KeyFile);
    return report;
}
