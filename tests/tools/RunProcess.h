#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace vesk::test {

struct ProcessResult {
    int status = -1; // exit status; -1 when killed at the deadline or by a signal
    std::string out, err;
    bool timedOut = false;
};

// Runs program with args and the current environment changed by env (an empty value removes
// the variable). Collects stdout and stderr; a process still running at the deadline is
// killed, so a hanging program fails its test instead of hanging it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace vesk::test
