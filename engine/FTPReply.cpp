/*
 * Cuts buffered reply data into lines, reads their codes and bounds the length and number of lines
 * by throwing EReplyError.
 */
#include "engine/FTPReply.h"

#include "platform/ReplyNumber.h"

#include <cstdint>

std::size_t ReplyLineLength(std::string_view data, std::size_t maxLine) {
    std::size_t lineFeed = data.find('\n');
    std::size_t content = lineFeed == std::string_view::npos ? data.size() : lineFeed;
    // Unfinished lines are measured too, so data without a line feed cannot grow past the limit
    // unnoticed.
    if (content > maxLine)
        throw EReplyError("Reply line too long");
    return lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
}

int16_t ReplyCode(std::string_view line) {
    return psock::LeadingNumber(line);
}

bool ReplyContinues(std::string_view line) {
    return (!line.empty() && line[0] == ' ') || (line.size() >= 4 && line[3] == '-');
}

void TReplyLineCount::Add() {
    if (++FLines > MaxReplyLines)
        throw EReplyError("Reply has too many lines");
}
