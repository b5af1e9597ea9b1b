#include "engine/FTPReply.h"

#include "platform/ReplyNumber.h"

#include <cstdint>

std::size_t ReplyLineLength(std::string_view data, std::size_t maxLine) {
    std::size_t lineFeed = data.find('\n');
    std::size_t content = lineFeed == std::string_view::npos ? data.size() : lineFeed;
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

void TReplyReader::Feed(std::string_view bytes) {
    if (FPos > 0 && FPos * 2 >= FBuffer.size()) {
        FBuffer.erase(0, FPos);
        FScan -= FPos;
        FPos = 0;
    }
    FBuffer.append(bytes);
    // Refuse an endless line as soon as it passes the bound, not when its end finally comes.
    std::string_view pending = std::string_view(FBuffer).substr(FScan);
    while (!pending.empty()) {
        std::size_t length = ReplyLineLength(pending);
        if (length == 0)
            break;
        pending.remove_prefix(length);
        FScan += length;
    }
}

std::optional<std::string> TReplyReader::TakeLine() {
    std::size_t length = ReplyLineLength(std::string_view(FBuffer).substr(FPos));
    if (length == 0)
        return std::nullopt;
    std::string line = FBuffer.substr(FPos, length);
    FPos += length;
    return line;
}

std::optional<TFTPReply> TReplyReader::Next() {
    while (auto line = TakeLine()) {
        FCount.Add();
        if (FPartial.Lines.empty())
            FPartial.Code = ReplyCode(*line);
        FPartial.Lines.push_back(std::move(*line));
        if (!ReplyContinues(FPartial.Lines.back())) {
            TFTPReply reply = std::move(FPartial);
            FPartial = {};
            FCount = {};
            return reply;
        }
    }
    return std::nullopt;
}
