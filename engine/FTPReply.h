#pragma once

// The rules the engine reads FTP replies by: where a line ends, the code of a reply line, and
// the rule that decides whether a reply goes on. What a server sends is bounded: a line of more
// than MaxReplyLineBytes without a line feed, or a reply of more than MaxReplyLines lines, is
// refused with EReplyError instead of growing memory without end.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

constexpr std::size_t MaxReplyLineBytes = 64 * 1024;
constexpr std::size_t MaxReplyLines = 10000;

// A server's reply passed one of the bounds above.
class EReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Length of the first complete line of data, line feed included; 0 while no line feed has come.
// Throws EReplyError "Reply line too long" once more than maxLine bytes stand without one.
std::size_t ReplyLineLength(std::string_view data, std::size_t maxLine = MaxReplyLineBytes);

// The value of the decimal digits at the start of the line (at most ten characters examined),
// 0 when it begins with no digit. A value above 32767 is held at 32767, so it still counts as
// a code from 600 up.
int16_t ReplyCode(std::string_view line);

// A reply goes on after this line when the line begins with a blank or its fourth character is
// "-". Deliberately looser than RFC 959 (same code and "-"), as the servers we talk to expect.
bool ReplyContinues(std::string_view line);

// Counts the lines of one reply; Add throws EReplyError "Reply has too many lines" once the
// reply passes MaxReplyLines.
class TReplyLineCount {
public:
    void Add();
    std::size_t Lines() const { return FLines; }

private:
    std::size_t FLines = 0;
};
