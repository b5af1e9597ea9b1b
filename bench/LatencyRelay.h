#pragma once

// A wide-area link on this machine: a TCP relay that listens on some ports of one loopback
// address and forwards each connection to the same (or a given) port of another, holding every
// byte, every connection request and every close for a set delay in each direction. One poll
// loop serves every connection; the bytes waiting in each direction are bounded, so a fast
// sender is slowed down rather than filling memory.

#include "bench/RelayLink.h"

#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace vesk::bench {

struct TRelayPort {
    int Listen = 0; // 0: any free port (see ListeningPort)
    int Upstream = 0;
};

struct TRelayOptions {
    std::chrono::milliseconds Delay{0}; // each way
    std::string ListenHost = "127.0.0.1";
    std::string UpstreamHost = "127.0.0.2";
    std::vector<TRelayPort> Ports;
    std::size_t BufferBytes = 4 * 1024 * 1024; // waiting in one direction of one connection
    std::size_t MaxLinks = 256;                // further connections wait in the backlog
};

class TLatencyRelay {
public:
    // Listens on every port at once; throws std::system_error when one cannot be had.
    explicit TLatencyRelay(const TRelayOptions& options);
    ~TLatencyRelay();
    TLatencyRelay(const TLatencyRelay&) = delete;
    TLatencyRelay& operator=(const TLatencyRelay&) = delete;

    int ListeningPort(std::size_t index) const { return Listeners.at(index).Port; }

    // Relays until `stopFd` becomes readable, then closes every connection.
    void Run(int stopFd);

private:
    struct TListener {
        int Fd = -1;
        int Port = 0;
        sockaddr_in Upstream{};
    };

    void Accept(const TListener& listener, RelayClock::time_point now);
    std::optional<RelayClock::time_point> NextWake() const;

    TRelayTiming Timing;
    std::size_t MaxLinks = 0;
    std::vector<TListener> Listeners;
    std::vector<std::unique_ptr<TRelayLink>> Links;
};

} // namespace vesk::bench
