#include "platform/Psock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <memory>
#include <mutex>
#include <thread>

namespace {

// Shared with the lookup thread, which may outlive a wait that timed out or was canceled.
struct TLookup {
    std::mutex Lock;
    bool Done = false;
    bool Found = false;
    uint32_t Address = 0;
};

void RunLookup(const std::shared_ptr<TLookup>& state, const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    std::lock_guard lock(state->Lock);
    if (rc == 0 && result != nullptr && result->ai_family == AF_INET) {
        state->Found = true;
        state->Address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    }
    if (result != nullptr)
        ::freeaddrinfo(result);
    state->Done = true;
}

} // namespace

bool TPowersock::ResolveAddress(const std::string& name, uint32_t& address) {
    Status(8, "Resolve Host");
    in_addr dotted{};
    if (::inet_pton(AF_INET, name.c_str(), &dotted) == 1) {
        address = dotted.s_addr;
        return true;
    }
    if (!LookUpHost(name, address))
        return false;
    if (OnHostResolved)
        OnHostResolved();
    return true;
}

// getaddrinfo cannot be bounded or canceled, so it runs on a thread of its own while this
// wait keeps the pump going.
bool TPowersock::LookUpHost(const std::string& name, uint32_t& address) {
    auto state = std::make_shared<TLookup>();
    std::thread(RunLookup, state, name).detach();
    TimedOut = false;
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        {
            std::lock_guard lock(state->Lock);
            if (state->Done) {
                address = state->Address;
                return state->Found;
            }
        }
        if (Canceled)
            throw ESockError("Host Lookup Canceled");
        if (TimeOut > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(TimeOut)) {
            TimedOut = true;
            throw ESockError("Host Lookup Timed Out");
        }
        Pump(2);
    }
}
