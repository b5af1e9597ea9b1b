#pragma once

// The TLS choices a connection profile keeps besides its other values: "Cifrado" (0 plain FTP,
// 1 explicit TLS, 2 implicit TLS) and "Huella", the SHA-256 fingerprint of a server certificate
// the user chose to trust always. Both are optional: a profile stored before they existed is
// plain FTP that trusts no certificate of its own.

#include <string>

class TSettingsStore;

namespace ProfileSecurity {

inline constexpr int Plain = 0;
inline constexpr int ExplicitTls = 1;
inline constexpr int ImplicitTls = 2;

// Of the key open in the store. Missing: Plain. Not a number, or a number no choice has:
// "Invalid data type for 'Cifrado'", since guessing could send a password in clear text.
int ReadCifrado(TSettingsStore& store);

// "Huella" of the named profile; "" when the profile or the value is missing.
std::string ReadHuella(const std::string& profile);

// Stores the fingerprint as "Huella" of the named profile, in one change. False, with nothing
// stored, when there is no such profile (it was renamed or deleted meanwhile): a key made for
// the fingerprint alone would show up as an empty profile.
bool StoreHuella(const std::string& profile, const std::string& fingerprint);

// Uppercase hex pairs joined by colons, however the fingerprint was written; a text that is not
// hex pairs comes back as it was.
std::string FingerprintText(const std::string& fingerprint);

} // namespace ProfileSecurity
