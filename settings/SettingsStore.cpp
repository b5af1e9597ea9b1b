/*
 * Gives typed access to a registry-like tree held in a settings file. Paths are resolved against
 * CurrentKey into a list of key names, and the backend does the reading and writing for that list.
 * OpenKey therefore decides where the later value calls land; with no key open they address the
 * root. Backend write errors and sealing errors are turned into ERegistryException by way of Fail,
 * except in MergeScript, which answers false.
 */
#include "settings/SettingsStore.h"

#include "platform/PrivateFile.h"
#include "platform/RegistryFile.h"
#include "platform/Seal.h"
#include "settings/SettingsValues.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// One notifier serves all stores. Being a local static, it is built on first use, so it can be set
// before any store exists.
std::function<void(const std::string&)>& DamagedFileNotifier() {
    static std::function<void(const std::string&)> notify;
    return notify;
}

void TellDamagedFileKept(const fs::path& kept) {
    if (auto& notify = DamagedFileNotifier())
        notify(kept.string());
    else
        std::cerr << "vesk-ftp: the settings file could not be read whole; it was kept as "
                  << kept.string() << "\n";
}

std::unique_ptr<TRegistryBackend> MakeFileBackend(fs::path file) {
    auto backend = std::make_unique<TRegistryFile>(std::move(file));
    // The backend gets this function rather than the notifier itself, so a notifier set later also
    // serves stores that already exist.
    backend->OnDamagedKept = TellDamagedFileKept;
    return backend;
}

} // namespace

using SettingsValues::Fail;

// Shared with TSettingsTransaction. A sealing failure is reported like a failed write, before
// anything reaches the backend.
TRegValue SettingsValues::SealedPassword(const std::string& name, const std::string& password) {
    try {
        return {name, RegType::Binary, SealSecret(password)};
    } catch (const ESealError&) {
        Fail("Failed to set data for '%s'", name);
    }
}

TSettingsStore::TSettingsStore() : TSettingsStore(DefaultFile()) {}

TSettingsStore::TSettingsStore(fs::path file) : Backend(MakeFileBackend(std::move(file))) {}

TSettingsStore::~TSettingsStore() = default;

fs::path TSettingsStore::DefaultFile() {
    const char* chosen = std::getenv("VESK_FTP_SETTINGS");
    // A variable that is set but empty counts as unset.
    if (chosen && *chosen)
        return chosen;
    return XdgFolder("XDG_CONFIG_HOME", ".config") / "vesk-ftp" / "settings.reg";
}

void TSettingsStore::SetDamagedFileNotifier(std::function<void(const std::string&)> notify) {
    DamagedFileNotifier() = std::move(notify);
}

// With {"A"} open, "B\C" gives {"A","B","C"}, "\B" gives {"B"}, "" gives the open key and "\"
// gives the empty list, which is the root. After a false result the list may hold the names
// accepted so far, so callers pass a scratch list and not CurrentKey.
bool TSettingsStore::ResolvePath(const std::string& path, std::vector<std::string>& key) const {
    std::string_view rest(path);
    key.clear();
    if (!rest.empty() && rest.front() == '\\')
        rest.remove_prefix(1);
    else
        key = CurrentKey;
    if (rest.empty())
        return true;
    // Empty names (doubled or trailing backslashes) are refused rather than skipped, so that a
    // blank name can never land its values in the parent key.
    while (true) {
        auto slash = rest.find('\\');
        auto name = rest.substr(0, slash);
        if (!IsValidRegKeyName(name))
            return false;
        key.emplace_back(name);
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

bool TSettingsStore::OpenKey(const std::string& path, bool canCreate) {
    std::vector<std::string> key;
    if (!ResolvePath(path, key))
        return false;
    bool opened = canCreate ? Backend->CreateKey(key) : Backend->KeyExists(key);
    // A failed open leaves the previously opened key in place, so callers must check the result
    // before using values.
    if (opened)
        CurrentKey = std::move(key);
    return opened;
}

void TSettingsStore::CloseKey() {
    CurrentKey.clear();
}

std::string TSettingsStore::ReadString(const std::string& name) {
    auto value = Backend->GetValue(CurrentKey, name);
    // Emptiness is tested before the type, so a value without data reads as "" whatever its type.
    if (!value || value->Data.empty())
        return {};
    if (value->Type != RegType::Sz && value->Type != RegType::ExpandSz)
        Fail("Invalid data type for '%s'", name);
    std::string text(value->Data.begin(), value->Data.end());
    // Without a zero byte find gives npos, and substr then keeps the whole text.
    return text.substr(0, text.find('\0'));
}

int TSettingsStore::ReadInteger(const std::string& name) {
    auto value = Backend->GetValue(CurrentKey, name);
    // Fewer than four bytes are accepted; the missing high bytes count as zero.
    if (!value || value->Data.size() > 4)
        Fail("Failed to get data for '%s'", name);
    if (value->Type != RegType::Dword)
        Fail("Invalid data type for '%s'", name);
    std::uint32_t n = 0;
    // The lowest byte comes first: 2C 01 00 00 gives 0x12C, which is 300. Four FF bytes come out
    // as -1, so callers with a range have to handle negative results.
    for (std::size_t i = 0; i < value->Data.size(); ++i)
        n |= std::uint32_t(value->Data[i]) << (8 * i);
    return static_cast<int>(n);
}

bool TSettingsStore::ReadBool(const std::string& name) {
    return ReadInteger(name) != 0;
}

void TSettingsStore::WriteString(const std::string& name, const std::string& value) {
    try {
        Backend->SetValue(CurrentKey, SettingsValues::String(name, value));
    } catch (const ERegistryWriteError&) {
        Fail("Failed to set data for '%s'", name);
    }
}

void TSettingsStore::WriteInteger(const std::string& name, int value) {
    try {
        Backend->SetValue(CurrentKey, SettingsValues::Dword(name, value));
    } catch (const ERegistryWriteError&) {
        Fail("Failed to set data for '%s'", name);
    }
}

void TSettingsStore::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

std::string TSettingsStore::ReadPassword(const std::string& name) {
    std::string password;
    ReadPassword(name, password);
    return password;
}

bool TSettingsStore::ReadPassword(const std::string& name, std::string& password) {
    auto value = Backend->GetValue(CurrentKey, name);
    // A missing value also takes this path and gives "" with true, so false is left to mean a seal
    // that did not open. Types other than text raise the error of ReadString unless their data is
    // empty.
    if (!value || value->Type != RegType::Binary) {
        password = ReadString(name); // plain text left by older settings or the import script
        return true;
    }
    auto plain = UnsealSecret(value->Data);
    password = plain.value_or(std::string());
    return plain.has_value();
}

void TSettingsStore::WritePassword(const std::string& name, const std::string& value) {
    // Sealed outside the try block because SealedPassword raises its own error; a password that
    // cannot be sealed leaves the old value untouched.
    TRegValue sealed = SettingsValues::SealedPassword(name, value);
    try {
        Backend->SetValue(CurrentKey, sealed);
    } catch (const ERegistryWriteError&) {
        Fail("Failed to set data for '%s'", name);
    }
}

void TSettingsStore::GetKeyNames(std::vector<std::string>& list) {
    list = Backend->KeyNames(CurrentKey);
}

void TSettingsStore::GetValueNames(std::vector<std::string>& list) {
    list = Backend->ValueNames(CurrentKey);
}

bool TSettingsStore::ValueExists(const std::string& name) {
    // Looks at names alone, so a value of any type or with empty data counts as present, where
    // ReadString would give "" for both empty and missing.
    const std::vector<std::string> names = Backend->ValueNames(CurrentKey);
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string& value) { return SameName(value, name); });
}

bool TSettingsStore::SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower needs the cast: a negative char other than EOF is undefined behaviour.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool TSettingsStore::DeleteKey(const std::string& path) {
    std::vector<std::string> key;
    // The empty list is the root, so "\", or "" with no key open, is refused rather than wiping
    // the whole tree. With a key open, "" deletes that key.
    return ResolvePath(path, key) && !key.empty() && Backend->DeleteKey(key);
}

bool TSettingsStore::MendDamagedFile() {
    return Backend->Mend();
}

bool TSettingsStore::MergeScript(const fs::path& script) {
    try {
        auto bytes = ReadFileBytes(script);
        if (!bytes)
            return false;
        // The script is parsed completely before Apply starts, so a parse error leaves the store
        // as it was.
        Backend->Apply(ParseRegText(*bytes).Ops);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
