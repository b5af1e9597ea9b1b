#pragma once

// One relayed connection: the client's socket, accepted at once, and the server's, opened only
// once the delay has passed, as if the client's connection request had crossed the distance.
// Each direction holds its bytes for the delay (TDelayedStream). A refused or failed server
// connection reaches the client a delay later, as a reset.

#include "bench/DelayedStream.h"

#include <netinet/in.h>
#include <optional>
#include <poll.h>

namespace vesk::bench {

struct TRelayTiming {
    RelayClock::duration Delay{};
    std::size_t BufferBytes = 0; // per direction
};

class TRelayLink {
public:
    TRelayLink(int client, const sockaddr_in& upstream, const TRelayTiming& timing,
               RelayClock::time_point now);
    ~TRelayLink();
    TRelayLink(const TRelayLink&) = delete;
    TRelayLink& operator=(const TRelayLink&) = delete;

    // Opens the server connection and moves the bytes and ends whose time has come.
    void Step(RelayClock::time_point now);
    // The two poll entries this link wants (fd -1 where it wants nothing) and what came back.
    void Watch(pollfd& client, pollfd& server) const;
    void OnReady(const pollfd& client, const pollfd& server, RelayClock::time_point now);
    // When Step has something to do without any socket becoming ready.
    std::optional<RelayClock::time_point> NextWake() const;
    bool Finished() const { return Done; }

private:
    enum class TServerState { Waiting, Connecting, Open, Refused };

    struct TDirection {
        TDelayedStream Stream;
        bool Blocked = false;   // the destination was full: wait until it is writable
        bool Delivered = false; // the end went through
    };

    void Connect(RelayClock::time_point now);
    void OnConnected(RelayClock::time_point now);
    void Refuse(RelayClock::time_point now);
    void Read(int fd, TDirection& direction, RelayClock::time_point now);
    void Flush(TDirection& direction, int destination, RelayClock::time_point now);
    // Closes both sides; with `reset`, with a reset, as a refused or failed connection ends.
    void Close(bool reset);

    int Client = -1;
    int Server = -1;
    sockaddr_in Upstream{};
    TRelayTiming Timing;
    RelayClock::time_point ConnectDue;
    TServerState State = TServerState::Waiting;
    TDirection Up;   // client to server
    TDirection Down; // server to client
    bool Done = false;
};

} // namespace vesk::bench
