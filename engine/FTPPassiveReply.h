#pragma once

// Reading the port a server announces for a passive data connection: the "229" reply to "EPSV"
// (RFC 2428) and the "227" reply to "PASV" (RFC 959).

#include <string>
#include <string_view>

// "229 Entering Extended Passive Mode (|||6446|)": the port between the delimiters (any
// printable character other than a digit, the same four times). False when the reply holds
// no such port or the port is not 1 to 65535.
bool ParseEpsvPort(std::string_view reply, int& port);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)", with or without the parentheses: the dotted
// address and the port p1 * 256 + p2. False when the reply holds no six numbers of 0 to 255
// joined by commas, or the port is 0.
bool ParsePasvAddress(std::string_view reply, std::string& address, int& port);
