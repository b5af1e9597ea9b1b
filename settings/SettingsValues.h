#pragma once

// How the accessor and its transactions turn values into stored data, and their error texts.

#include "platform/RegistryBackend.h"
#include "settings/SettingsStore.h"

#include <string>

namespace SettingsValues {

// Raises the store's error with the value's name in place of %s.
[[noreturn]] inline void Fail(const char* text, const std::string& name) {
    std::string message(text);
    message.replace(message.find("%s"), 2, name);
    throw ERegistryException(message);
}

inline TRegValue Dword(const std::string& name, int value) {
    auto n = static_cast<std::uint32_t>(value);
    return {name,
            RegType::Dword,
            {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)}};
}

// The text followed by one terminating zero byte.
inline TRegValue String(const std::string& name, const std::string& text) {
    TRegValue value{name, RegType::Sz, {text.begin(), text.end()}};
    value.Data.push_back(0);
    return value;
}

// Throws "Failed to set data for '%s'" when the password cannot be sealed.
TRegValue SealedPassword(const std::string& name, const std::string& password);

} // namespace SettingsValues
