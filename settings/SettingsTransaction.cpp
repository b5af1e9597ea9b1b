/*
 * Collects changes as closures and runs them together inside one backend update. Each write or
 * deletion adds a step that carries its own copy of the target key, so a later OpenKey affects
 * only the changes after it. CopyValue also adds a look, and Commit runs all looks before the
 * first step.
 */
#include "settings/SettingsTransaction.h"

#include "platform/RegistryText.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsValues.h"

#include <memory>
#include <optional>

using SettingsValues::Fail;

// The key is copied, so opening another key in the store later does not redirect the writes made
// here. The store is held by reference and must outlive the transaction.
TSettingsTransaction::TSettingsTransaction(TSettingsStore& store)
    : Store(store), Key(store.CurrentKey) {}

bool TSettingsTransaction::OpenKey(const std::string& path) {
    std::vector<std::string> key;
    if (!Store.ResolvePath(path, key))
        return false;
    Key = std::move(key);
    return true;
}

void TSettingsTransaction::Add(TStep step, const std::string& name, bool isValue) {
    // The first change gives the name, and the first value write replaces it. Deleting key "Old",
    // then writing "txt" and "bak", leaves "txt".
    if (Steps.empty() || (isValue && !WritesValue))
        FailureName = name;
    WritesValue = WritesValue || isValue;
    Steps.push_back(std::move(step));
}

void TSettingsTransaction::SetValue(const TRegValue& value) {
    // Checked while queuing, so a bad name fails at the call that gave it and adds no step.
    if (!IsValidRegValueName(value.Name))
        Fail("Failed to set data for '%s'", value.Name);
    Add(
        [key = Key, value](TRegKey& root) {
            // Remembered separately so that a newly made key counts as a change whatever
            // SetRegValue returns.
            const bool created = CreateRegKey(root, key);
            return SetRegValue(*FindRegKey(root, key), value) || created;
        },
        value.Name, true);
}

void TSettingsTransaction::WriteString(const std::string& name, const std::string& value) {
    SetValue(SettingsValues::String(name, value));
}

void TSettingsTransaction::WriteInteger(const std::string& name, int value) {
    SetValue(SettingsValues::Dword(name, value));
}

void TSettingsTransaction::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TSettingsTransaction::WritePassword(const std::string& name, const std::string& value) {
    SetValue(SettingsValues::SealedPassword(name, value));
}

void TSettingsTransaction::CopyValue(const std::string& fromPath, const std::string& name) {
    std::vector<std::string> from;
    if (!Store.ResolvePath(fromPath, from))
        return;
    // The slot is shared by two closures: the look fills it from the untouched tree and the step
    // reads it later, when the source key may be gone.
    auto found = std::make_shared<std::optional<TRegValue>>();
    Looks.push_back([found, from = std::move(from), name](const TRegKey& root) {
        const TRegKey* source = FindRegKey(root, from);
        const TRegValue* value = source ? source->FindValue(name) : nullptr;
        *found = value ? std::optional<TRegValue>(*value) : std::nullopt;
    });
    Add(
        [key = Key, found](TRegKey& root) {
            // Tested before CreateRegKey, so a missing source value does not leave an empty key
            // behind.
            if (!*found)
                return false;
            const bool created = CreateRegKey(root, key);
            return SetRegValue(*FindRegKey(root, key), **found) || created;
        },
        name, true);
}

void TSettingsTransaction::DeleteValue(const std::string& name) {
    Add(
        [key = Key, name](TRegKey& root) {
            TRegKey* found = FindRegKey(root, key);
            // A missing key ends the step here; unlike a write, a deletion creates nothing.
            return found && DeleteRegValue(*found, name);
        },
        name, false);
}

void TSettingsTransaction::DeleteKey(const std::string& path) {
    std::vector<std::string> key;
    // An empty list would be the root, so such a request is dropped without adding a step.
    if (!Store.ResolvePath(path, key) || key.empty())
        return;
    // Copied out first because key is moved into the closure below.
    const std::string name = key.back();
    Add([key = std::move(key)](TRegKey& root) { return DeleteRegKey(root, key); }, name, false);
}

void TSettingsTransaction::Commit() {
    // Taken out of the members before the update, so the changes are gone even if it throws, and
    // the object can collect a new batch. FailureName stays, as the handler below needs it.
    std::vector<TStep> steps = std::move(Steps);
    std::vector<TLook> looks = std::move(Looks);
    Steps.clear();
    Looks.clear();
    WritesValue = false;
    if (steps.empty())
        return;
    try {
        Store.Backend->Update([&steps, &looks](TRegKey& root) {
            for (const TLook& look : looks)
                look(root);
            bool changed = false;
            // The step stands left of || on purpose: the other way round, the steps after the
            // first change would be skipped.
            for (const TStep& step : steps)
                changed = step(root) || changed;
            return changed;
        });
    } catch (const ERegistryWriteError&) {
        Fail("Failed to set data for '%s'", FailureName);
    }
}
