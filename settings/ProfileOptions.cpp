/*
 * Reads a profile's session choices from the key open in the store, putting defaults in place of
 * missing values and limits in place of numbers out of range. The presence checks come first
 * because ReadInteger raises an error for a missing value.
 */
#include "settings/ProfileOptions.h"

#include "settings/SettingsStore.h"

#include <algorithm>

int ProfileOptions::CharsetIndex(const std::string& name) {
    for (std::size_t i = 0; i < CharsetNames.size(); ++i)
        if (TSettingsStore::SameName(name, CharsetNames[i]))
            return static_cast<int>(i);
    return -1;
}

std::string ProfileOptions::ReadCharset(TSettingsStore& store) {
    const std::string name = store.ReadString("Charset");
    return name.empty() ? CharsetNames[0] : name;
}

bool ProfileOptions::ReadFechas(TSettingsStore& store) {
    return !store.ValueExists("Fechas") || store.ReadBool("Fechas");
}

int ProfileOptions::ReadMantener(TSettingsStore& store) {
    if (!store.ValueExists("Mantener"))
        return KeepAliveDefault;
    const int seconds = store.ReadInteger("Mantener");
    // A DWORD of 4294967295 arrives as -1 and gives 86400; 0 passes unchanged.
    return seconds < 0 || seconds > KeepAliveMax ? KeepAliveMax : seconds;
}

int ProfileOptions::ReadConexiones(TSettingsStore& store) {
    if (!store.ValueExists("Conexiones"))
        return ConnectionsDefault;
    // A DWORD past the int range reads negative: far too many, not too few.
    const int sessions = store.ReadInteger("Conexiones");
    // Tested before the clamp, which would turn a negative number into 1. Otherwise 0 gives 1 and
    // 12 gives 8.
    if (sessions < 0)
        return ConnectionsMax;
    return std::clamp(sessions, 1, ConnectionsMax);
}
