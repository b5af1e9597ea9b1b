/*
 * Holds text lines as UTF-8 in a queue of byte chunks: new lines go to the back chunk and, past
 * the cap, whole chunks leave from the front. Bytes and Lines total what the queue holds, so they
 * change with it.
 */
#include "workspace/window/LogArchive.h"

#include <algorithm>

namespace {

// Large enough that a chunk holds thousands of lines, small enough that dropping one at the cap
// loses little.
constexpr qsizetype ChunkBytes = 1024 * 1024;

} // namespace

TLogArchive::TLogArchive(qsizetype capBytes) : CapBytes(std::max(capBytes, ChunkBytes)) {}

void TLogArchive::Add(const QString& line) {
    const QByteArray text = line.toUtf8() + "\r\n";
    if (Chunks.empty() || Chunks.back().Bytes.size() + text.size() > ChunkBytes) {
        Chunks.emplace_back();
        Chunks.back().Bytes.reserve(std::max(ChunkBytes, text.size()));
    }
    Chunks.back().Bytes += text;
    ++Chunks.back().Lines;
    Bytes += text.size();
    ++Lines;
    // The last chunk stays even when it alone exceeds the cap, so one huge line is still kept.
    while (Bytes > CapBytes && Chunks.size() > 1) {
        Bytes -= Chunks.front().Bytes.size();
        Lines -= Chunks.front().Lines;
        Chunks.pop_front();
    }
}

void TLogArchive::Clear() {
    Chunks.clear();
    Bytes = 0;
    Lines = 0;
}

void TLogArchive::AppendTo(QByteArray& bytes) const {
    bytes.reserve(bytes.size() + Bytes);
    for (const TChunk& chunk : Chunks)
        bytes += chunk.Bytes;
}
