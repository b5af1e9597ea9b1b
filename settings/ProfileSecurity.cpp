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

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool HasValue(TSettingsStore& store, const std::string& name) {
    std::vector<std::string> names;
    store.GetValueNames(names);
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string& value) { return SameName(value, name); });
}

// A profile name that addresses exactly one key below "Profiles".
bool IsProfileName(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos;
}

} // namespace

int ProfileSecurity::ReadCifrado(TSettingsStore& store) {
    if (!HasValue(store, "Cifrado"))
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
    if (!IsProfileName(profile) || !store.OpenKey(ProfileKey(profile), false))
        return false;
    store.CloseKey();
    TSettingsTransaction change(store);
    change.OpenKey(ProfileKey(profile));
    change.WriteString("Huella", FingerprintText(fingerprint));
    change.Commit();
    return true;
}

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
