/*
 * Both readers search the reply text for a fixed pattern of numbers and share ReadNumber for the
 * digits. They write to the caller's variables only once the whole pattern has matched, so a false
 * result leaves these unchanged.
 */
#include "engine/FTPPassiveReply.h"

#include <array>
#include <cctype>

namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Reads a run of at most maxDigits digits at text[pos]; false when none is there or it is longer.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits, int& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        // The digit limit also keeps the value far inside an int.
        if (pos - start == maxDigits)
            return false;
        value = value * 10 + (text[pos++] - '0');
    }
    return pos > start;
}

// Six numbers of 0 to 255 joined by commas, starting at text[pos].
bool ReadSixNumbers(std::string_view text, std::size_t pos, std::array<int, 6>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0 && (pos >= text.size() || text[pos++] != ','))
            return false;
        if (!ReadNumber(text, pos, 3, numbers[i]) || numbers[i] > 255)
            return false;
    }
    return true;
}

} // namespace

bool ParseEpsvPort(std::string_view reply, int& port) {
    const std::size_t open = reply.find('(');
    // The shortest form, "(|||6|", takes six characters, so the fixed offsets below stay within
    // the reply.
    if (open == std::string_view::npos || reply.size() < open + 6)
        return false;
    const char delimiter = reply[open + 1];
    if (delimiter < 33 || delimiter > 126 || IsDigit(delimiter))
        return false;
    if (reply[open + 2] != delimiter || reply[open + 3] != delimiter)
        return false;
    std::size_t pos = open + 4;
    int value = 0;
    if (!ReadNumber(reply, pos, 5, value) || pos >= reply.size() || reply[pos] != delimiter)
        return false;
    if (value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

bool ParsePasvAddress(std::string_view reply, std::string& address, int& port) {
    // The numbers follow the code; some servers leave out the parentheses.
    for (std::size_t pos = 4; pos < reply.size(); ++pos) {
        // Starts only at the first digit of a run, so a number too long or too large is not
        // retried from its middle.
        if (!IsDigit(reply[pos]) || IsDigit(reply[pos - 1]))
            continue;
        std::array<int, 6> n{};
        // A failed try moves on to the next number: in "227 Mode 2 (10,0,0,5,19,136)" the lone 2
        // fails for want of a comma, then 10 matches and the port is 19 * 256 + 136 = 5000.
        if (!ReadSixNumbers(reply, pos, n))
            continue;
        const int value = n[4] * 256 + n[5];
        if (value == 0)
            return false;
        address = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) +
                  "." + std::to_string(n[3]);
        port = value;
        return true;
    }
    return false;
}
