#pragma once

// Binding a listening socket to a free port that the system would not have chosen itself.

#include "platform/PsockAddress.h"

namespace psock {

// Binds fd, a fresh socket with SO_REUSEADDR set, to local at a port of the system's ephemeral
// range picked at random, passing over the ports the system keeps for other uses; false (errno
// set) once a few picks were all in use.
bool BindEphemeralPort(int fd, TAddress& local);

} // namespace psock
