// latency_relay: a wide-area link on this machine for the benchmarks (bench/LatencyRelay.h).
//
// Usage: latency_relay [--delay MS] [--listen ADDRESS] [--upstream ADDRESS] PORT...
//   --delay     milliseconds added in each direction (default 20)
//   --listen    where clients connect (default 127.0.0.1)
//   --upstream  where the server listens (default 127.0.0.2)
//   PORT        N (the same port on both sides), N:M (N here, M on the server), or FIRST-LAST
//               (a range, each port to the same one: an FTP server's passive ports)
// Prints one line once every port listens; SIGINT or SIGTERM closes everything and exits 0.

#include "bench/LatencyRelay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

using vesk::bench::TRelayOptions;
using vesk::bench::TRelayPort;

int StopPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(StopPipe[1], &byte, 1);
    errno = saved;
}

int Number(const std::string& text) {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used != text.size())
        throw std::invalid_argument("not a number: " + text);
    return value;
}

void AddPorts(TRelayOptions& options, const std::string& spec) {
    if (const auto colon = spec.find(':'); colon != std::string::npos) {
        options.Ports.push_back({Number(spec.substr(0, colon)), Number(spec.substr(colon + 1))});
        return;
    }
    if (const auto dash = spec.find('-'); dash != std::string::npos) {
        const int first = Number(spec.substr(0, dash));
        const int last = Number(spec.substr(dash + 1));
        if (first <= 0 || last < first || last > 65535)
            throw std::invalid_argument("bad port range: " + spec);
        for (int port = first; port <= last; ++port)
            options.Ports.push_back({port, port});
        return;
    }
    options.Ports.push_back({Number(spec), Number(spec)});
}

TRelayOptions Parse(int argc, char** argv) {
    TRelayOptions options;
    options.Delay = std::chrono::milliseconds(20);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--delay" && hasValue)
            options.Delay = std::chrono::milliseconds(Number(argv[++i]));
        else if (arg == "--listen" && hasValue)
            options.ListenHost = argv[++i];
        else if (arg == "--upstream" && hasValue)
            options.UpstreamHost = argv[++i];
        else if (!arg.empty() && arg[0] != '-')
            AddPorts(options, arg);
        else
            throw std::invalid_argument("unknown option: " + arg);
    }
    if (options.Ports.empty())
        throw std::invalid_argument("no port to relay");
    if (options.Delay.count() < 0)
        throw std::invalid_argument("the delay cannot be negative");
    return options;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const TRelayOptions options = Parse(argc, argv);
        if (::pipe2(StopPipe, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        struct sigaction action {};
        action.sa_handler = OnSignal;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);

        vesk::bench::TLatencyRelay relay(options);
        std::printf("latency_relay: %zu ports of %s to %s, %lld ms each way\n",
                    options.Ports.size(), options.ListenHost.c_str(), options.UpstreamHost.c_str(),
                    static_cast<long long>(options.Delay.count()));
        std::fflush(stdout);
        relay.Run(StopPipe[0]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "latency_relay: %s\n", error.what());
        return 1;
    }
}
