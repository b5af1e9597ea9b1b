#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TRegistryBackend;
class TSettingsTransaction;

// Raised by the value operations; the message carries the value's name.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings tree under HKEY_CURRENT_USER. One accessor holds at most one open key.
// Every operation reads the tree as it is now, and every change is written back at once.
// Several changes that belong together go through a TSettingsTransaction (SettingsTransaction.h)
// instead, which stores them as one. Key and value names compare without regard to letter case
// and keep the spelling they were created with.
class TSettingsStore {
public:
    // Uses the file named by VESK_FTP_SETTINGS, else $XDG_CONFIG_HOME/vesk-ftp/settings.reg
    // (~/.config when XDG_CONFIG_HOME is unset).
    TSettingsStore();
    explicit TSettingsStore(std::filesystem::path file);
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    // A path with a leading backslash starts at HKEY_CURRENT_USER; one without it starts at
    // the open key, or at HKEY_CURRENT_USER when none is open. A missing key that is not to be
    // created gives false. On success the key becomes the open one.
    bool OpenKey(const std::string& path, bool canCreate);
    void CloseKey();

    // Missing or empty: "". REG_SZ / REG_EXPAND_SZ: text up to the first zero byte.
    std::string ReadString(const std::string& name);
    // Must be a REG_DWORD; a missing value is an error.
    int ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);

    // REG_BINARY is unsealed with the user's key; REG_SZ is taken as plain text (older settings
    // and the import script hold it so); anything that cannot be unsealed reads as "".
    std::string ReadPassword(const std::string& name);
    // The same; false when a sealed value is stored that cannot be unsealed (the password then
    // reads as "").
    bool ReadPassword(const std::string& name, std::string& password);
    // Always written sealed, as REG_BINARY; never in clear text.
    void WritePassword(const std::string& name, const std::string& value);

    // Both replace the list's contents, in the order the tree keeps them.
    void GetKeyNames(std::vector<std::string>& list);
    void GetValueNames(std::vector<std::string>& list);
    // Whether the current key holds a value of that name, letter case aside.
    bool ValueExists(const std::string& name);
    // Names of keys and values compare without letter case.
    static bool SameName(const std::string& a, const std::string& b);

    // Deletes the key and everything below it; a missing key is no error.
    bool DeleteKey(const std::string& path);

    // Called once for each damaged settings file that was kept aside before being rewritten,
    // with the name of the kept copy. Without a notifier a line goes to stderr.
    static void SetDamagedFileNotifier(std::function<void(const std::string& keptFile)> notify);

    // When the settings file cannot be read whole: keeps the original aside at once (the
    // notifier above names the copy) and rewrites the file with what could be read. True when
    // it did. Meant for the start of the program, so the user learns of it before anything else.
    bool MendDamagedFile();

    // Merges a registry script (keys, values and their deletions) into the store in one
    // change. False when the script cannot be read or the store cannot be written.
    bool MergeScript(const std::filesystem::path& script);

    // The file the default constructor uses.
    static std::filesystem::path DefaultFile();

private:
    friend class TSettingsTransaction;

    std::unique_ptr<TRegistryBackend> Backend;
    std::vector<std::string> CurrentKey; // below HKEY_CURRENT_USER; empty when none is open

    bool ResolvePath(const std::string& path, std::vector<std::string>& key) const;
};
