#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Value types, numbered as the registry numbers them.
namespace RegType {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t Sz = 1;
inline constexpr std::uint32_t ExpandSz = 2;
inline constexpr std::uint32_t Binary = 3;
inline constexpr std::uint32_t Dword = 4;
} // namespace RegType

struct TRegValue {
    std::string Name; // "" is the key's default value
    std::uint32_t Type = RegType::None;
    std::vector<std::uint8_t> Data;
};

// Key names below HKEY_CURRENT_USER, outermost first.
using TRegPath = std::vector<std::string>;

// One change read from a registry script.
struct TRegOp {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind What = Kind::CreateKey;
    TRegPath Key;
    TRegValue Value; // SetValue: the whole value; DeleteValue: only its name
};

struct TRegKey; // the tree of one key, see RegistryText.h

// A change that could not be stored.
class ERegistryWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the settings tree lives. Paths are absolute below HKEY_CURRENT_USER; names compare
// without regard to letter case.
class TRegistryBackend {
public:
    virtual ~TRegistryBackend() = default;

    virtual bool KeyExists(const TRegPath& key) = 0;
    // Creates the key and every missing key above it; false when that is refused.
    virtual bool CreateKey(const TRegPath& key) = 0;
    virtual std::optional<TRegValue> GetValue(const TRegPath& key, const std::string& name) = 0;
    // Throws ERegistryWriteError when the key is missing or the change cannot be stored.
    virtual void SetValue(const TRegPath& key, const TRegValue& value) = 0;
    virtual std::vector<std::string> KeyNames(const TRegPath& key) = 0;
    virtual std::vector<std::string> ValueNames(const TRegPath& key) = 0;
    // Deletes the key with everything below it; false when it did not exist or was kept.
    virtual bool DeleteKey(const TRegPath& key) = 0;
    // Applies a script's changes in order; throws ERegistryWriteError when they cannot be stored.
    virtual void Apply(const std::vector<TRegOp>& ops) = 0;
    // Runs change on the whole tree as stored now and, when it reports a change, stores the
    // result as one replacement; no other writer comes in between. Throws ERegistryWriteError
    // when the result cannot be stored, and then nothing is changed.
    virtual void Update(const std::function<bool(TRegKey& root)>& change) = 0;
    // When the stored tree cannot be read whole, keeps the original aside and stores what could
    // be read; true when it did.
    virtual bool Mend() = 0;
};
