#pragma once

#include <functional>
#include <string>
#include <vector>

class TSettingsStore;
struct TRegKey;
struct TRegValue;

// Several changes to the settings that reach the store together, as one replacement of the
// settings file made under its lock, or not at all. Nothing is stored before Commit(); a
// transaction dropped without Commit() changes nothing. Reads through the accessor do not see
// the pending changes.
//
//     TSettingsTransaction change(store);
//     change.OpenKey("\\Software\\VESK Software\\VESK-FTP\\Config\\Exts");
//     change.WriteString("txt", "");
//     change.DeleteKey("\\Software\\VESK Software\\VESK-FTP\\Old");
//     change.Commit();
//
// Paths follow the accessor's rules: a leading backslash starts at HKEY_CURRENT_USER, any other
// path starts at the transaction's key, which is at first the key open in the accessor (or
// HKEY_CURRENT_USER when none is). The changes are applied in the order they were made, to the
// settings as they are when Commit() runs, so another writer's unrelated changes survive.
class TSettingsTransaction {
public:
    explicit TSettingsTransaction(TSettingsStore& store);
    TSettingsTransaction(const TSettingsTransaction&) = delete;
    TSettingsTransaction& operator=(const TSettingsTransaction&) = delete;

    // Makes the key the one the value changes below go to; it and every key above it are
    // created at Commit() if missing. False, with nothing changed, when the path names no key.
    bool OpenKey(const std::string& path);

    // The accessor's writes, with the same types. A name the store cannot hold, or a password
    // that cannot be sealed, fails at once with "Failed to set data for '%s'".
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);
    void WriteBool(const std::string& name, bool value);
    void WritePassword(const std::string& name, const std::string& value);
    // Gives the transaction's key the value that the key at fromPath holds when Commit()
    // starts, before any change of this transaction, exactly as it is stored (a sealed password
    // stays sealed); nothing when there is no such value. So a value survives a move of its key
    // even when the old key is deleted, or made anew, in the same transaction.
    void CopyValue(const std::string& fromPath, const std::string& name);
    // Deletes a value of the transaction's key; a missing value is no error.
    void DeleteValue(const std::string& name);
    // Deletes the key with everything below it; a missing key is no error.
    void DeleteKey(const std::string& path);

    // Stores every change as one replacement of the file. When that fails the store keeps what
    // it held before and "Failed to set data for '%s'" is raised, naming the first value the
    // transaction writes (or the key of its first change when it writes none). The changes
    // are dropped either way.
    void Commit();
    bool Empty() const { return Steps.empty(); }

private:
    using TStep = std::function<bool(TRegKey& root)>;
    // Runs on the tree as it was before any step, ahead of all steps.
    using TLook = std::function<void(const TRegKey& root)>;

    TSettingsStore& Store;
    std::vector<std::string> Key;
    std::vector<TStep> Steps;
    std::vector<TLook> Looks;
    bool WritesValue = false;
    std::string FailureName; // named when the commit fails

    void Add(TStep step, const std::string& name, bool isValue);
    void SetValue(const TRegValue& value);
};
