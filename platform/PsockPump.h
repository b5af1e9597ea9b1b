#pragma once

// The registry of live sockets and the process-wide pump (internal to the socket base).

#include "platform/Psock.h"

#include <cstdint>
#include <functional>
#include <vector>

class TSocketPump {
public:
    struct TEntry {
        TPowersock* Socket;
        uint64_t Serial;
    };

    // Returns the object's serial, which stays unique for the life of the process.
    static uint64_t Register(TPowersock* socket);
    static void Unregister(TPowersock* socket);
    // True while the object registered with this serial lives (safe after its destruction).
    static bool IsAlive(const TPowersock* socket, uint64_t serial);
    static void NotifyWatch(int fd, bool added);
    static void Pump(int timeoutMs);
    static bool ServiceDescriptor(int fd);
    static bool IsPumping();
    static void ProcessMessages();
    static std::vector<int> WatchedDescriptors();
    static void SetMessageHook(std::function<void()> hook);
    static void SetWatchHook(std::function<void(int fd, bool added)> hook);

private:
    static void ServiceEntry(const TEntry& entry, short revents);
};
