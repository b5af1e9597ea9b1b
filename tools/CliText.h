#pragma once

// What the command-line driver writes of the server's text (names, replies, error lines) goes
// through Escaped, so no server can move the cursor, recolour or retitle the user's terminal,
// or break the tab-separated listing.

#include <string>
#include <string_view>

// The usage line written after a command line the driver cannot run.
extern const char* const UsageText;
// The full usage, for --help: the commands, the options, the address, the environment and the
// exit status.
std::string HelpText();
// "vesk-ftp-cli" and the program's version, for --version.
std::string VersionText();

// Control characters written as escapes: "\t", "\r", "\n" and "\\" for the backslash itself,
// "\xHH" for the other ASCII controls (DEL included) and for bytes that are not UTF-8, and
// "\u00HH" for the C1 controls written in UTF-8. Everything else stays as it is.
std::string Escaped(std::string_view text);
