#pragma once

#include "platform/RegistryBackend.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Registry names compare without regard to letter case (ASCII and Latin-1 letters).
bool SameRegName(std::string_view a, std::string_view b);
bool RegNameLess(std::string_view a, std::string_view b);

// Names the text form can hold: no line breaks or other control bytes but tabs; key names are
// also non-empty and free of backslashes.
bool IsValidRegKeyName(std::string_view name);
bool IsValidRegValueName(std::string_view name);

// What one settings tree may hold: far beyond any real use, and small enough that a hostile
// file is read, or refused, quickly and in little memory. A file that holds more is read like
// a damaged one: what lies past a bound is skipped and counted as unreadable.
inline constexpr std::size_t MaxRegDepth = 64;        // keys below HKEY_CURRENT_USER
inline constexpr std::size_t MaxRegKeys = 50'000;     // in the whole tree
inline constexpr std::size_t MaxRegValues = 100'000;  // in the whole tree
inline constexpr std::size_t MaxRegKeyValues = 4'096; // in one key
inline constexpr std::size_t MaxRegValueBytes = 1u << 20;

// A key with its values (in the order they were created) and its subkeys (ordered by name, as
// the registry lists them). Names keep the spelling they were created with. A tree is freed
// without recursion, however deep it is; it is moved, never copied.
struct TRegKey {
    std::string Name;
    std::vector<TRegValue> Values;
    std::vector<TRegKey> Keys;

    TRegKey() = default;
    explicit TRegKey(std::string name) : Name(std::move(name)) {}
    ~TRegKey();
    TRegKey(TRegKey&&) noexcept = default;
    TRegKey& operator=(TRegKey&&) noexcept = default;
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;

    TRegKey* FindKey(std::string_view name);
    const TRegKey* FindKey(std::string_view name) const;
    TRegValue* FindValue(std::string_view name);
    const TRegValue* FindValue(std::string_view name) const;
};

// Tree operations on the root (HKEY_CURRENT_USER). Each returns whether the tree changed.
const TRegKey* FindRegKey(const TRegKey& root, const TRegPath& path);
TRegKey* FindRegKey(TRegKey& root, const TRegPath& path);
bool CreateRegKey(TRegKey& root, const TRegPath& path);
bool DeleteRegKey(TRegKey& root, const TRegPath& path);
bool SetRegValue(TRegKey& key, const TRegValue& value);
bool DeleteRegValue(TRegKey& key, std::string_view name);
bool ApplyRegOp(TRegKey& root, const TRegOp& op);

// Builds a tree from a script's changes, skipping the ones that would pass the bounds above;
// Refused counts them.
struct TRegTree {
    TRegKey Root;
    std::size_t Refused = 0;
};
TRegTree BuildRegTree(const std::vector<TRegOp>& ops);

// Whether a tree keeps every bound above.
bool RegTreeWithinBounds(const TRegKey& root);

// A registry-export text ("REGEDIT4" or "Windows Registry Editor Version 5.00", UTF-8 or
// UTF-16LE with its byte order mark) read as a list of changes. Lines that cannot be read
// are skipped and counted; keys outside HKEY_CURRENT_USER count as unreadable.
struct TRegScript {
    std::vector<TRegOp> Ops;
    bool HeaderOk = false;
    std::size_t BadLines = 0;

    bool Damaged() const { return !HeaderOk || BadLines > 0; }
};
TRegScript ParseRegText(std::string_view text);

// The whole tree as a "REGEDIT4" text that ParseRegText reads back to the same tree.
std::string FormatRegText(const TRegKey& root);
