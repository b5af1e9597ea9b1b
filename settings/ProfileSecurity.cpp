/*
 * Reads a profile's encryption choice and keeps the fingerprint of its trusted certificate.
 * ReadCifrado works on the key its caller has open, while the two "Huella" functions open a store
 * of their own on the default file and find the profile by name.
 */
#include "settings/ProfileSecurity.h"

#include "settings/SettingsStore.h"
#include "settings/SettingsTransaction.h"
#include "settings/SettingsValues.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

const std::string ProfilesKey = "\\Software\\VESK Software\\VESK-FTP\\Profiles";

std::string ProfileKey(const std::string& name) {
    return ProfilesKey + "\\" + name;
}

// A profile name that addresses exactly one key below "Profiles".
bool IsProfileName(const std::string& name) {
    // A backslash would make the path reach a deeper key instead of a profile.
    return !name.empty() && name.find('\\') == std::string::npos;
}

} // namespace

int ProfileSecurity::ReadCifrado(TSettingsStore& store) {
    if (!store.ValueExists("Cifrado"))
        return Plain;
    const int choice = store.ReadInteger("Cifrado");
    if (choice < Plain || choice > ImplicitTls)
        SettingsValues::Fail("Invalid data type for '%s'", "Cifrado");
    return choice;
}

std::string ProfileSecurity::ReadHuella(const std::string& profile) {
    TSettingsStore store;
    if (!IsProfileName(profile) || !store.OpenKey(ProfileKey(profile), false))
        return {};
    std::string huella = store.ReadString("Huella");
    store.CloseKey();
    return huella;
}

bool ProfileSecurity::StoreHuella(const std::string& profile, const std::string& fingerprint) {
    TSettingsStore store;
    // Opened without creating, purely to learn whether the profile exists; the transaction's own
    // OpenKey would create the key at Commit.
    if (!IsProfileName(profile) || !store.OpenKey(ProfileKey(profile), false))
        return false;
    store.CloseKey();
    TSettingsTransaction change(store);
    change.OpenKey(ProfileKey(profile));
    change.WriteString("Huella", FingerprintText(fingerprint));
    change.Commit();
    return true;
}

// Colons are dropped wherever they stand, then the digits are paired again: "ab:cd01" becomes
// "ABCD01", then "AB:CD:01". An odd count such as "abc" returns the input untouched, in its own
// letter case.
std::string ProfileSecurity::FingerprintText(const std::string& fingerprint) {
    std::string digits;
    for (char c : fingerprint) {
        if (c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return fingerprint;
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (digits.empty() || digits.size() % 2 != 0)
        return fingerprint;
    std::string text;
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        if (at > 0)
            text += ':';
        text.append(digits, at, 2);
    }
    return text;
}
