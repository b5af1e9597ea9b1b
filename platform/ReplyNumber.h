#pragma once

// The number a reply line begins with, shared by the socket base's transactions and the engine's
// reply reading so both judge a line alike.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace psock {

// Value of the leading decimal digits (at most ten characters), held at the 16-bit maximum; 0
// when the line does not begin with a digit.
inline int16_t LeadingNumber(std::string_view line) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < line.size() && i < 10; ++i) {
        if (line[i] < '0' || line[i] > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX : value);
}

} // namespace psock
