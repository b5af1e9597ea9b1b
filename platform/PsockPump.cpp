/*
 * Keeps the list of live sockets and services those that poll reports ready. One pump pass
 * collects the descriptors, polls them, runs each ready socket's Service, then resumes the strands
 * and runs the message hook. An outside event loop can instead watch the descriptors itself and
 * pass in one at a time. Both paths meet in ServiceEntry, whose in-service mark stops re-entry;
 * since handlers may destroy sockets, a pointer is checked against its serial before it is used
 * again.
 */
#include "platform/PsockPump.h"

#include "platform/Strand.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

using TEntry = TSocketPump::TEntry;

// Process-wide by nature: every wait services every socket of the process.
std::vector<TEntry> Registry;
// A new socket may be allocated at the address of a destroyed one; the serial tells the two apart.
uint64_t NextSerial = 1;
// A depth and not a flag, because a handler may pump again: the inner pass ending must not make
// IsPumping() false for the outer one.
int PumpDepth = 0;
std::function<void()> MessageHook;
std::function<void(int fd, bool added)> WatchHook;

// Restores the depth also when a handler's exception leaves the pump.
struct TDepthGuard {
    TDepthGuard() { ++PumpDepth; }
    ~TDepthGuard() { --PumpDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;
};

} // namespace

uint64_t TSocketPump::Register(TPowersock* socket) {
    uint64_t serial = NextSerial++;
    Registry.push_back({socket, serial});
    return serial;
}

void TSocketPump::Unregister(TPowersock* socket) {
    std::erase_if(Registry, [socket](const TEntry& e) { return e.Socket == socket; });
}

bool TSocketPump::IsAlive(const TPowersock* socket, uint64_t serial) {
    for (const auto& e : Registry) {
        if (e.Socket == socket && e.Serial == serial)
            return true;
    }
    return false;
}

void TSocketPump::NotifyWatch(int fd, bool added) {
    if (WatchHook)
        WatchHook(fd, added);
}

void TSocketPump::Pump(int timeoutMs) {
    // A strand's wait is a turn given back: the main stack's pump services every socket and
    // then lets it test its condition again.
    if (TStrand::InStrand()) {
        TStrand::Yield();
        return;
    }
    TDepthGuard depth;
    std::vector<TEntry> polled;
    std::vector<pollfd> fds;
    // Input a TLS session holds inside the library is ready although poll cannot see it.
    std::vector<bool> held;
    bool anyHeld = false;
    // Entries are copied out first because handlers run later may register or unregister sockets,
    // which would invalidate an iteration over Registry.
    for (const auto& e : Registry) {
        short events = e.Socket->FInService ? 0 : e.Socket->PollEvents();
        if (events != 0) {
            polled.push_back(e);
            fds.push_back({e.Socket->FFd, events, 0});
            held.push_back((events & POLLIN) != 0 && e.Socket->TlsInputPending());
            anyHeld = anyHeld || held.back();
        }
    }
    // A negative timeout would make poll wait forever, so it becomes 0. Held TLS input also forces
    // 0: poll would otherwise sleep although there is something to read.
    int ready = ::poll(fds.data(), fds.size(), timeoutMs < 0 || anyHeld ? 0 : timeoutMs);
    for (std::size_t i = 0; anyHeld && i < fds.size(); ++i) {
        if (held[i]) {
            // Counts a held socket only if poll did not count it already. With two held and one of
            // them reported by poll, ready goes from 1 to 2.
            ready += fds[i].revents == 0 ? 1 : 0;
            fds[i].revents |= POLLIN;
        }
    }
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        // A handler run while servicing an earlier socket may have destroyed or reopened this one.
        if (!IsAlive(polled[i].Socket, polled[i].Serial) || polled[i].Socket->FFd != fds[i].fd ||
            polled[i].Socket->FInService)
            continue;
        ServiceEntry(polled[i], fds[i].revents);
    }
    // Strands resume after the servicing, so the conditions they test again already reflect this
    // pass.
    TStrand::ResumeAll();
    ProcessMessages();
}

bool TSocketPump::ServiceDescriptor(int fd) {
    const auto found = std::find_if(Registry.begin(), Registry.end(),
                                    [fd](const TEntry& e) { return e.Socket->FFd == fd; });
    if (found == Registry.end())
        return true;
    const TEntry entry = *found;
    // False tells the caller that the socket is busy further up the stack. The pause noted here
    // makes ServiceEntry announce the descriptor again once that servicing ends.
    if (entry.Socket->FInService) {
        entry.Socket->FWatchPaused = true;
        return false;
    }
    // Readiness is asked afresh without waiting, since the caller's report may be out of date by
    // now.
    pollfd ready{fd, entry.Socket->PollEvents(), 0};
    if (ready.events != 0 && ::poll(&ready, 1, 0) > 0 && ready.revents != 0)
        ServiceEntry(entry, ready.revents);
    return true;
}

// Handlers run inside Service and may open a dialog whose event loop services other sockets;
// the mark keeps this one from being serviced again until its servicing is over.
void TSocketPump::ServiceEntry(const TEntry& entry, short revents) {
    TPowersock* socket = entry.Socket;
    socket->FInService = true;
    try {
        socket->Service(revents);
    } catch (...) {
        // The handler that threw may also have destroyed the socket, so the mark is cleared only
        // on a live one.
        if (IsAlive(socket, entry.Serial))
            socket->FInService = false;
        throw;
    }
    if (!IsAlive(socket, entry.Serial))
        return;
    socket->FInService = false;
    // The pause is cleared whether or not the socket is still watched, so it cannot carry over to
    // a later servicing.
    if (std::exchange(socket->FWatchPaused, false) && socket->FWatched)
        NotifyWatch(socket->FFd, true);
}

bool TSocketPump::IsPumping() {
    return PumpDepth > 0;
}

void TSocketPump::ProcessMessages() {
    if (MessageHook)
        MessageHook();
}

std::vector<int> TSocketPump::WatchedDescriptors() {
    std::vector<int> result;
    for (const auto& e : Registry) {
        if (e.Socket->FWatched)
            result.push_back(e.Socket->FFd);
    }
    return result;
}

void TSocketPump::SetMessageHook(std::function<void()> hook) {
    MessageHook = std::move(hook);
}

void TSocketPump::SetWatchHook(std::function<void(int fd, bool added)> hook) {
    WatchHook = std::move(hook);
}

void TPowersock::SetMessageHook(std::function<void()> hook) {
    TSocketPump::SetMessageHook(std::move(hook));
}

void TPowersock::SetWatchHook(std::function<void(int fd, bool added)> hook) {
    TSocketPump::SetWatchHook(std::move(hook));
}

void TPowersock::Pump(int timeoutMs) {
    TSocketPump::Pump(timeoutMs);
}
bool TPowersock::ServiceDescriptor(int fd) {
    return TSocketPump::ServiceDescriptor(fd);
}
bool TPowersock::IsPumping() {
    return TSocketPump::IsPumping();
}
void TPowersock::ProcessMessages() {
    TSocketPump::ProcessMessages();
}
std::vector<int> TPowersock::WatchedDescriptors() {
    return TSocketPump::WatchedDescriptors();
}
