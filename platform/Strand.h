#pragma once

// TStrand: a piece of work with its own stack, run in turns with the rest of the program on the
// one thread. Its waits are the socket base's: a Pump called on a strand hands control back at
// once, and the pump of the main stack, after servicing every socket, lets each strand run on
// until it waits again. So several sessions' blocking calls go on side by side, each written as
// if it were alone, and no two pieces of code ever run at the same time.
//
// A strand is made and destroyed on the main stack; it must have finished before it is
// destroyed. Its body must not let an exception out: one that does ends the program.

#include <cstddef>
#include <functional>

class TStrand {
public:
    explicit TStrand(std::function<void()> body);
    ~TStrand();
    TStrand(const TStrand&) = delete;
    TStrand& operator=(const TStrand&) = delete;

    bool Finished() const { return Done; }

    // True while the code running is a strand's.
    static bool InStrand();
    // From a strand: back to the main stack, until the next ResumeAll.
    static void Yield();
    // From the main stack: every strand not finished runs until it yields or ends.
    static void ResumeAll();
    // True while some strand has not finished.
    static bool AnyAlive();

private:
    struct TContext;

    static void Entry();
    void Resume();

    std::function<void()> Body;
    TContext* Context;
    void* Stack = nullptr;
    std::size_t StackSize = 0;
    bool Started = false;
    bool Done = false;
};
