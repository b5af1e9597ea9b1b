/*
 * Turns a host name into socket addresses while the rest of the program keeps running. A numeric
 * name is parsed on the spot; another goes to the resolver hook if one is set, or else to
 * getaddrinfo on a detached thread. The waiting side looks at a locked result it shares with that
 * thread and pumps between looks. An empty result comes back as false, while a cancel or a timeout
 * throws ESockError.
 */
#include "platform/Psock.h"

#include "platform/PsockAddress.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Shared with the lookup thread, which may outlive a wait that timed out or was canceled.
struct TLookup {
    std::mutex Lock;
    bool Done = false;
    std::vector<psock::TAddress> Addresses;
};

// Every address of both families, in the order the system's resolver gives them.
void RunLookup(const std::shared_ptr<TLookup>& state, const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a fixed socket type getaddrinfo may list the same address once for each type it
    // supports.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* result = nullptr;
    std::vector<psock::TAddress> found;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) == 0) {
        for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
            // The length is tested before the memcpy below, which copies ai_addrlen bytes.
            if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) ||
                entry->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            psock::TAddress address;
            std::memcpy(&address.Storage, entry->ai_addr, entry->ai_addrlen);
            address.Length = entry->ai_addrlen;
            found.push_back(address);
        }
    }
    if (result != nullptr)
        ::freeaddrinfo(result);
    // Locked only after the slow call, so the waiter never blocks on the mutex for the length of a
    // lookup.
    std::lock_guard lock(state->Lock);
    state->Addresses = std::move(found);
    state->Done = true;
}

TPowersock::TResolver& ResolverHook() {
    static TPowersock::TResolver hook;
    return hook;
}

} // namespace

void TPowersock::SetResolverHook(TResolver hook) {
    ResolverHook() = std::move(hook);
}

bool TPowersock::ResolveAddresses(const std::string& name,
                                  std::vector<psock::TAddress>& addresses) {
    Status(8, "Resolve Host");
    addresses.clear();
    psock::TAddress literal;
    if (psock::ParseNumericAddress(name, literal)) {
        addresses.push_back(literal);
        return true;
    }
    if (!LookUpHost(name, addresses))
        return false;
    if (OnHostResolved)
        OnHostResolved();
    return true;
}

// getaddrinfo cannot be bounded or canceled, so it runs on a thread of its own while this
// wait keeps the pump going.
bool TPowersock::LookUpHost(const std::string& name, std::vector<psock::TAddress>& addresses) {
    // The hook answers in numeric addresses; text that does not parse is dropped, and if none is
    // left the lookup fails.
    if (ResolverHook()) {
        for (const std::string& text : ResolverHook()(name)) {
            psock::TAddress address;
            if (psock::ParseNumericAddress(text, address))
                addresses.push_back(address);
        }
        return !addresses.empty();
    }
    // The thread receives copies of the pointer and the name, so both stay valid for it after this
    // function has returned or thrown.
    auto state = std::make_shared<TLookup>();
    std::thread(RunLookup, state, name).detach();
    TimedOut = false;
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        {
            std::lock_guard lock(state->Lock);
            if (state->Done) {
                addresses = state->Addresses;
                return !addresses.empty();
            }
        }
        if (WaitCanceled())
            throw ESockError("Host Lookup Canceled");
        // A TimeOut of zero or less sets no limit.
        if (TimeOut > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(TimeOut)) {
            TimedOut = true;
            throw ESockError("Host Lookup Timed Out");
        }
        Pump(2);
    }
}
