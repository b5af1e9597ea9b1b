#pragma once

// Shared by the TLS engine tests.

#include "engine/NMFtp.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vesk::test {

// Ends a wait that hangs: after the bound the engine is cancelled and closed, so the test
// fails at once with a message instead of at CTest's limit.
class TWatchdog {
public:
    TWatchdog(TNMFTP& ftp, std::chrono::seconds bound)
        : end(std::chrono::steady_clock::now() + bound) {
        TPowersock::SetMessageHook([this, &ftp] {
            if (!fired && std::chrono::steady_clock::now() > end) {
                fired = true;
                ftp.CancelAndClose();
            }
        });
    }
    ~TWatchdog() {
        TPowersock::SetMessageHook({});
        EXPECT_FALSE(fired) << "an engine wait hung and was ended by the watchdog";
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::chrono::steady_clock::time_point end;
    bool fired = false;
};

} // namespace vesk::test
