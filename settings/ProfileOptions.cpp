#include "settings/ProfileOptions.h"

#include "settings/SettingsStore.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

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

} // namespace

int ProfileOptions::CharsetIndex(const std::string& name) {
    for (std::size_t i = 0; i < CharsetNames.size(); ++i)
        if (SameName(name, CharsetNames[i]))
            return static_cast<int>(i);
    return -1;
}

std::string ProfileOptions::ReadCharset(TSettingsStore& store) {
    const std::string name = store.ReadString("Charset");
    return name.empty() ? CharsetNames[0] : name;
}

bool ProfileOptions::ReadFechas(TSettingsStore& store) {
    return !HasValue(store, "Fechas") || store.ReadBool("Fechas");
}

int ProfileOptions::ReadMantener(TSettingsStore& store) {
    if (!HasValue(store, "Mantener"))
        return KeepAliveDefault;
    const int seconds = store.ReadInteger("Mantener");
    return seconds < 0 || seconds > KeepAliveMax ? KeepAliveMax : seconds;
}
