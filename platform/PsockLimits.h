#pragma once

// Sizes the socket base works with (internal).

#include <cstddef>

namespace psock {

// Largest piece read into a receive buffer at once, and of a file moved per progress event.
constexpr std::size_t ChunkSize = 16383;
// A receive buffer that holds this much unconsumed input stops reading until it is consumed.
constexpr std::size_t BufferCap = 1024 * 1024;
// Pieces one socket may move in one pump pass, so that no socket starves the others.
constexpr int MaxChunksPerPass = 256;
// Largest span of a file handed to the network in one call while sending; progress events
// still come one per ChunkSize piece of it. Larger spans leave the cache before the receiver
// copies them (bench/transfer's upload: the server's processor time grows with the span).
constexpr std::size_t SendSpanSize = 64 * 1024;
// Largest span received for a file in one call while capturing; progress events still come
// one per ChunkSize piece of it.
constexpr std::size_t CaptureSpanSize = 256 * 1024;
// Room asked of the pipe a plain download is spliced through: the largest any user may ask by
// default (the system's pipe-max-size). bench/transfer's 1 GiB download took 12 to 21% less time
// than through a pipe of 256 KiB.
constexpr std::size_t SplicePipeSize = 1024 * 1024;
// Spans one socket may send or capture in one pump pass.
constexpr int MaxSpansPerPass = 16;

} // namespace psock
