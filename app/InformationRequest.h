#pragma once

#include <ostream>

// `vesk-ftp --version` and `vesk-ftp --help`: answered on `out` before any window is made, so
// they work without a display. True when the request was answered and the program ends.
bool AnswerInformationRequest(int argc, const char* const* argv, std::ostream& out);
