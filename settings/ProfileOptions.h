#pragma once

// The session choices a connection profile keeps on its "Avanzado" tab besides the TLS ones:
// "Charset" (how names the server sends are shown, and typed names are sent), "Fechas"
// (whether transfers keep the files' modification times) and "Mantener" (seconds between the
// "NOOP"s that keep an idle session open; 0 never) and "Conexiones" (the sessions a transfer
// command may use at once). All four are optional: a profile stored before they existed reads as
// "auto", times kept, 60 s and 2 sessions.

#include <array>
#include <string>

class TSettingsStore;

namespace ProfileOptions {

// The names stored as "Charset", in the order the connect dialog offers them.
inline constexpr std::array<const char*, 5> CharsetNames{"auto", "UTF-8", "ISO-8859-1",
                                                         "Windows-1252", "ISO-8859-15"};
inline constexpr int KeepAliveDefault = 60;
// A day: far past any server's idle limit, and well inside a timer's range.
inline constexpr int KeepAliveMax = 86400;
inline constexpr int ConnectionsDefault = 2;
inline constexpr int ConnectionsMax = 8;

// Index in CharsetNames of a stored name, letter case ignored; -1 for a name this program does
// not know.
int CharsetIndex(const std::string& name);

// Of the key open in the store. "Charset" missing or empty: "auto"; otherwise as stored, known
// or not (the caller decides what an unknown one means).
std::string ReadCharset(TSettingsStore& store);
// "Fechas" missing: true.
bool ReadFechas(TSettingsStore& store);
// "Mantener" missing: KeepAliveDefault. Past KeepAliveMax (a DWORD too large for an int
// included): KeepAliveMax.
int ReadMantener(TSettingsStore& store);
// "Conexiones" missing: ConnectionsDefault. Outside 1 to ConnectionsMax: the nearer end.
int ReadConexiones(TSettingsStore& store);

} // namespace ProfileOptions
