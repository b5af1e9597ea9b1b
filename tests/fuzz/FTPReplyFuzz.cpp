// Feeds arbitrary bytes, cut into pieces of varying size as the network would
// deliver them, to the reply reader and checks every reply it gives back.
#include "engine/FTPReply.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void CheckReply(const TFTPReply& reply) {
    Check(!reply.Lines.empty() && reply.Lines.size() <= MaxReplyLines);
    Check(reply.Code == ReplyCode(reply.Lines.front()));
    for (std::size_t i = 0; i < reply.Lines.size(); ++i) {
        const std::string_view line = reply.Lines[i];
        Check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
        Check(ReplyLineLength(line) == line.size());
        // Every line but the last announces that the reply goes on.
        Check(ReplyContinues(line) == (i + 1 < reply.Lines.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the piece size, so replies are split at every place.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    TReplyReader reader;
    std::size_t given = 0, taken = 0;
    try {
        for (std::size_t pos = 0; pos < input.size(); pos += piece) {
            const auto bytes = input.substr(pos, piece);
            reader.Feed(bytes);
            given += bytes.size();
            while (auto reply = reader.Next()) {
                CheckReply(*reply);
                // Replies come back as the bytes were sent: nothing lost, added or reordered.
                for (const auto& line : reply->Lines) {
                    Check(input.substr(taken, line.size()) == line);
                    taken += line.size();
                }
            }
            Check(taken + reader.Pending() <= given);
        }
    } catch (const EReplyError&) {
        // A server that passes a bound is refused: the expected way out.
    }
    return 0;
}
