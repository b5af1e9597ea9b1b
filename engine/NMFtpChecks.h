#pragma once

// Checks on what callers hand to the engine before anything goes to the server (internal).

#include <stdexcept>
#include <string>

// A CR or LF would end the command line early and smuggle in a second command.
inline void RefuseLineBreaks(const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("Line break in a command or file name");
}

// A name that may be created in the local current folder: no folder part, not "." or "..".
inline bool IsPlainFileName(const std::string& name) {
    return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}
