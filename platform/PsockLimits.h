#pragma once

// Sizes the socket base works with (internal).

#include <cstddef>

namespace psock {

// Largest piece moved per read or send; one progress event per piece.
constexpr std::size_t ChunkSize = 16383;
// A receive buffer that holds this much unconsumed input stops reading until it is consumed.
constexpr std::size_t BufferCap = 1024 * 1024;
// Pieces one socket may move in one pump pass, so that no socket starves the others.
constexpr int MaxChunksPerPass = 256;
// Buffer of the file being captured.
constexpr std::size_t FileBufferSize = 256 * 1024;

} // namespace psock
