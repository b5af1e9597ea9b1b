#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Passwords stored in the settings are sealed with a per-user secret key that lives in its own
// file, outside the settings ($XDG_DATA_HOME/vesk-ftp/key, ~/.local/share when unset), private
// to the user and created on first use. Each sealing uses a fresh random nonce.

class ESealError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::filesystem::path SealKeyFile();

// Throws ESealError when the key cannot be read or created.
std::vector<std::uint8_t> SealSecret(const std::string& plain);

// Nothing when the bytes were not sealed with this user's key or are damaged.
std::optional<std::string> UnsealSecret(const std::vector<std::uint8_t>& sealed);

// For telling the user why sealed values cannot be opened. A key file that can open nothing
// (of the wrong size) is moved aside first, as "key.broken-<time>", so that its bytes are never
// lost and a fresh key can be made; no key set aside is ever replaced.
struct TSealKeyReport {
    std::filesystem::path KeyFile;
    std::filesystem::path KeptAs; // the key set aside last; empty when there is none
};
TSealKeyReport CheckSealKey();
