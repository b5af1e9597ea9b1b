#pragma once

// What the command-line driver writes of the server's text (names, replies, error lines) goes
// through Escaped, so no server can move the cursor, recolour or retitle the user's terminal,
// or break the tab-separated listing.

#include <string>
#include <string_view>

// Control characters written as escapes: "\t", "\r", "\n" and "\\" for the backslash itself,
// "\xHH" for the other ASCII controls (DEL included) and for bytes that are not UTF-8, and
// "\u00HH" for the C1 controls written in UTF-8. Everything else stays as it is.
std::string Escaped(std::string_view text);
