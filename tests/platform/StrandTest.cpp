// Strands take turns at the pump: each waits as if alone while the others go on.

#include "platform/Strand.h"
#include "platform/Psock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

// Runs the main stack's pump until every strand has finished, for at most 20 s.
bool RunUntilFinished() {
    // The bound turns a strand that waits forever into a failed test instead of a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TStrand::AnyAlive() && std::chrono::steady_clock::now() < end)
        TPowersock::Pump(2);
    return !TStrand::AnyAlive();
}

// Taken by reference, because another strand changes the flag while this one pumps; a copy would
// keep its first value and the loop would not end.
void WaitFor(const bool& condition) {
    while (!condition)
        TPowersock::Pump(2);
}

// Each strand waits for a flag that the other sets, so neither can finish unless both waits
// advance in turn. The flags force the order: a sets asked, b sets answered, c sets seen, then d.
TEST(StrandTest, WaitsOfSeveralStrandsGoOnSideBySide) {
    std::string order;
    bool asked = false;
    bool answered = false;
    bool seen = false;
    TStrand first([&] {
        order += "a";
        asked = true;
        WaitFor(answered);
        order += "c";
        seen = true;
    });
    TStrand second([&] {
        EXPECT_TRUE(TStrand::InStrand());
        WaitFor(asked);
        order += "b";
        answered = true;
        WaitFor(seen);
        order += "d";
    });
    EXPECT_FALSE(TStrand::InStrand());
    ASSERT_TRUE(RunUntilFinished());
    EXPECT_EQ(order, "abcd");
    EXPECT_TRUE(first.Finished());
    EXPECT_TRUE(second.Finished());
}

TEST(StrandTest, AnErrorThrownAfterAWaitIsCaughtOnTheStrand) {
    int turns = 0;
    std::string caught;
    TStrand strand([&] {
        for (int round = 0; round < 3; ++round) {
            try {
                // The wait lies inside the try block, so the handler must still be found after
                // other stacks have run. Three rounds repeat the switch after an exception has
                // already been handled.
                TPowersock::Pump(2);
                ++turns;
                throw std::runtime_error("round " + std::to_string(round));
            } catch (const std::runtime_error& error) {
                caught = error.what();
            }
        }
    });
    ASSERT_TRUE(RunUntilFinished());
    EXPECT_EQ(turns, 3);
    EXPECT_EQ(caught, "round 2");
}

} // namespace
