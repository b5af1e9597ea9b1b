/*
 * Carries one TCP connection between a client and a server, holding the bytes and the end of each
 * direction for a set delay. The caller's loop polls what Watch asks for, no longer than NextWake
 * allows, hands the results to OnReady and then calls Step. OnReady only queues input and clears
 * blocks, while Step connects and sends what is due. The Blocked, Delivered and Done flags tie
 * these calls together.
 */
#include "bench/RelayLink.h"

#include <cerrno>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vesk::bench {

namespace {

constexpr std::size_t ReadPiece = 64 * 1024;
// Reads per readiness: enough to keep up with a fast side, few enough that the other links
// of the loop get their turn.
constexpr int ReadsPerWake = 16;

// Small replies and commands go out at once: the relay must add its delay and nothing else.
void SendAtOnce(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void CloseWithReset(int fd) {
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
    // orderly end.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

// An empty candidate changes nothing, and an empty wake takes any candidate. With wake at 40 ms, a
// candidate at 25 ms replaces it.
void Earliest(std::optional<RelayClock::time_point>& wake,
              std::optional<RelayClock::time_point> candidate) {
    if (candidate && (!wake || *candidate < *wake))
        wake = candidate;
}

} // namespace

// Takes ownership of the client socket, which must already be non-blocking because Read calls recv
// until nothing is left.
TRelayLink::TRelayLink(int client, const sockaddr_in& upstream, const TRelayTiming& timing,
                       RelayClock::time_point now)
    : Client(client), Upstream(upstream), Timing(timing), ConnectDue(now + timing.Delay) {
    SendAtOnce(Client);
}

TRelayLink::~TRelayLink() {
    if (!Done)
        Close(false);
}

// Connecting comes first, so a connection that opens immediately can carry due bytes in the same
// call. Either Flush may close the link, hence the repeated Done checks. Down is flushed whatever
// the server state, because Refuse queues its reset there.
void TRelayLink::Step(RelayClock::time_point now) {
    if (State == TServerState::Waiting && now >= ConnectDue)
        Connect(now);
    if (!Done && State == TServerState::Open && !Up.Blocked && !Up.Delivered)
        Flush(Up, Server, now);
    if (!Done && !Down.Blocked && !Down.Delivered)
        Flush(Down, Client, now);
    if (!Done && Up.Delivered && Down.Delivered)
        Close(false);
}

void TRelayLink::Connect(RelayClock::time_point now) {
    Server = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Failing to get a socket is a local problem, so it throws instead of reaching the client as a
    // refusal.
    if (Server < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    SendAtOnce(Server);
    if (::connect(Server, reinterpret_cast<const sockaddr*>(&Upstream), sizeof Upstream) == 0)
        State = TServerState::Open;
    else if (errno == EINPROGRESS)
        State = TServerState::Connecting;
    else
        Refuse(now);
}

void TRelayLink::OnConnected(RelayClock::time_point now) {
    int error = 0;
    socklen_t length = sizeof error;
    // Poll only tells that the attempt ended; SO_ERROR tells whether it succeeded.
    if (::getsockopt(Server, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0)
        State = TServerState::Open;
    else
        Refuse(now);
}

void TRelayLink::Refuse(RelayClock::time_point now) {
    State = TServerState::Refused;
    ::close(Server);
    // Keeps Close from closing the same descriptor number again, which may by then belong to
    // another socket.
    Server = -1;
    // With a 20 ms delay, a connection refused at once at 20 ms reaches the client as a reset at
    // 40 ms, a full round trip.
    Down.Stream.PushEnd(now + Timing.Delay, true);
}

void TRelayLink::Read(int fd, TDirection& direction, RelayClock::time_point now) {
    char piece[ReadPiece];
    // One call takes at most 16 pieces of 64 KB, 1 MB in all. No branch returns after queuing an
    // end, so the loop relies on Accepts to stop it.
    for (int read = 0; read < ReadsPerWake && direction.Stream.Accepts(Timing.BufferBytes);
         ++read) {
        const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
        if (got > 0) {
            direction.Stream.Push(now + Timing.Delay, piece, static_cast<std::size_t>(got));
        } else if (got == 0) {
            direction.Stream.PushEnd(now + Timing.Delay, false);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The socket is drained. An interrupted call, in contrast, is retried and uses up one
            // of the reads.
            return;
        } else if (errno != EINTR) {
            direction.Stream.PushEnd(now + Timing.Delay, true);
        }
    }
}

void TRelayLink::Flush(TDirection& direction, int destination, RelayClock::time_point now) {
    switch (direction.Stream.FlushTo(destination, now)) {
    case TDelayedStream::TFlush::Waiting:
        return;
    case TDelayedStream::TFlush::Blocked:
        // From here Watch asks for writability and NextWake skips this direction until OnReady
        // clears the flag.
        direction.Blocked = true;
        return;
    case TDelayedStream::TFlush::Failed:
        Close(true);
        return;
    case TDelayedStream::TFlush::EndDue:
        direction.Delivered = true;
        // A failed source resets the whole link. A normal end shuts down only the sending half, so
        // a client that has finished sending can still receive its reply.
        if (direction.Stream.SourceFailed())
            Close(true);
        else
            ::shutdown(destination, SHUT_WR);
        return;
    }
}

void TRelayLink::Watch(pollfd& client, pollfd& server) const {
    // Poll ignores entries whose descriptor is negative.
    client = {-1, 0, 0};
    server = {-1, 0, 0};
    if (Done)
        return;
    // A socket is left out of the poll while nothing is wanted from it: a peer that hung up
    // would otherwise wake the loop again and again until its bytes are due.
    const short clientEvents = static_cast<short>(
        (Up.Stream.Accepts(Timing.BufferBytes) ? POLLIN : 0) | (Down.Blocked ? POLLOUT : 0));
    // With a full buffer POLLIN is not requested, so unread bytes pile up in the kernel and TCP
    // slows the sender.
    if (clientEvents != 0)
        client = {Client, clientEvents, 0};
    short serverEvents = 0;
    // A pending connect reports its outcome, good or bad, as writability.
    if (State == TServerState::Connecting)
        serverEvents = POLLOUT;
    else if (State == TServerState::Open)
        serverEvents = static_cast<short>((Down.Stream.Accepts(Timing.BufferBytes) ? POLLIN : 0) |
                                          (Up.Blocked ? POLLOUT : 0));
    if (serverEvents != 0)
        server = {Server, serverEvents, 0};
}

void TRelayLink::OnReady(const pollfd& client, const pollfd& server, RelayClock::time_point now) {
    // Poll reports these two even when not requested. They count as ready so that the next recv or
    // send meets the end or error itself.
    constexpr short Gone = POLLHUP | POLLERR;
    if (client.fd >= 0 && client.revents != 0) {
        if ((client.events & POLLIN) != 0 && (client.revents & (POLLIN | Gone)) != 0)
            Read(Client, Up, now);
        // This only lifts the block; the waiting bytes leave in the next Step.
        if ((client.events & POLLOUT) != 0 && (client.revents & (POLLOUT | Gone)) != 0)
            Down.Blocked = false;
    }
    if (Done || server.fd < 0 || server.revents == 0)
        return;
    if (State == TServerState::Connecting) {
        OnConnected(now);
        return;
    }
    if ((server.events & POLLIN) != 0 && (server.revents & (POLLIN | Gone)) != 0)
        Read(Server, Down, now);
    if ((server.events & POLLOUT) != 0 && (server.revents & (POLLOUT | Gone)) != 0)
        Up.Blocked = false;
}

std::optional<RelayClock::time_point> TRelayLink::NextWake() const {
    std::optional<RelayClock::time_point> wake;
    if (Done)
        return wake;
    if (State == TServerState::Waiting)
        wake = ConnectDue;
    // These conditions mirror Step. A blocked direction may hold bytes long overdue, and offering
    // their time would make the loop spin. Connecting sets no time for Up, since only the socket
    // can move it on.
    if (State == TServerState::Open && !Up.Blocked && !Up.Delivered)
        Earliest(wake, Up.Stream.NextDue());
    if (!Down.Blocked && !Down.Delivered)
        Earliest(wake, Down.Stream.NextDue());
    return wake;
}

void TRelayLink::Close(bool reset) {
    // Handles a server socket that was never opened or is already closed, as its descriptor is -1.
    // Bytes still held in the streams are not sent.
    for (int* fd : {&Client, &Server}) {
        if (*fd < 0)
            continue;
        reset ? CloseWithReset(*fd) : static_cast<void>(::close(*fd));
        *fd = -1;
    }
    Done = true;
}

} // namespace vesk::bench
