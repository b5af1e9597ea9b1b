#pragma once

// The reason a user reads for a failure of the socket layer, the engine or a local file.

#include <exception>
#include <string>

// The errno value behind a number of the socket error table, 0 where there is none.
int PosixErrorNumber(int socketErrorNumber);

// A socket error of the table in the system's words in Spanish ("Conexión rechazada"); anything
// else as its own text (a local file's reason already names the operation, the file and why).
std::string ReasonText(const std::exception& error);
