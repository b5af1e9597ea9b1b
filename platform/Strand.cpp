#include "platform/Strand.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define VESK_STRAND_ASAN 1
#endif

struct TStrand::TContext {
    ucontext_t Own{};
    ucontext_t Caller{};
    // The address sanitizer's view of the stacks on either side of a switch.
    void* FakeStack = nullptr;
    const void* CallerBottom = nullptr;
    std::size_t CallerSize = 0;
};

namespace {

// Process-wide by nature, as the pump they serve is: one thread, one set of strands.
std::vector<TStrand*> Live;
TStrand* Current = nullptr;
TStrand* Starting = nullptr;

#if defined(VESK_STRAND_ASAN)
// A stack holds the sanitizer's redzones as well.
constexpr std::size_t StackBytes = std::size_t{8} << 20;
#else
constexpr std::size_t StackBytes = std::size_t{2} << 20;
#endif

void* MapStack(std::size_t size) {
    // Reserved, not committed: a strand pays only for the pages it touches. The lowest page
    // stays unmapped, so an overflow faults instead of writing over other memory.
    void* stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        throw std::bad_alloc();
    ::mprotect(stack, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), PROT_NONE);
    return stack;
}

} // namespace

TStrand::TStrand(std::function<void()> body)
    : Body(std::move(body)), Context(new TContext), Stack(MapStack(StackBytes)),
      StackSize(StackBytes) {
    ::getcontext(&Context->Own);
    Context->Own.uc_stack.ss_sp = Stack;
    Context->Own.uc_stack.ss_size = StackSize;
    Context->Own.uc_link = nullptr;
    ::makecontext(&Context->Own, &TStrand::Entry, 0);
    Live.push_back(this);
}

TStrand::~TStrand() {
    if (Started && !Done) {
        // Its stack holds live objects that would never be destroyed.
        std::fputs("TStrand destroyed before it finished\n", stderr);
        std::abort();
    }
    std::erase(Live, this);
    ::munmap(Stack, StackSize);
    delete Context;
}

bool TStrand::InStrand() {
    return Current != nullptr;
}

void TStrand::Entry() {
    TStrand* self = Starting;
#if defined(VESK_STRAND_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &self->Context->CallerBottom,
                                    &self->Context->CallerSize);
#endif
    try {
        self->Body();
    } catch (...) {
        std::fputs("An error left a strand\n", stderr);
        std::terminate();
    }
    self->Done = true;
    Current = nullptr;
#if defined(VESK_STRAND_ASAN)
    // Finished: its fake stack goes with it.
    __sanitizer_start_switch_fiber(nullptr, self->Context->CallerBottom, self->Context->CallerSize);
#endif
    ::setcontext(&self->Context->Caller);
}

void TStrand::Resume() {
    Current = this;
    Starting = this;
    Started = true;
#if defined(VESK_STRAND_ASAN)
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, Stack, StackSize);
#endif
    ::swapcontext(&Context->Caller, &Context->Own);
#if defined(VESK_STRAND_ASAN)
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    Current = nullptr;
}

void TStrand::Yield() {
    TStrand* self = Current;
    if (!self)
        return;
    Current = nullptr;
#if defined(VESK_STRAND_ASAN)
    __sanitizer_start_switch_fiber(&self->Context->FakeStack, self->Context->CallerBottom,
                                   self->Context->CallerSize);
#endif
    ::swapcontext(&self->Context->Own, &self->Context->Caller);
#if defined(VESK_STRAND_ASAN)
    __sanitizer_finish_switch_fiber(self->Context->FakeStack, &self->Context->CallerBottom,
                                    &self->Context->CallerSize);
#endif
    Current = self;
}

void TStrand::ResumeAll() {
    if (Current)
        return;
    // A strand may make or end others while it runs: each turn goes by a copy, and a strand is
    // resumed only while it is still there.
    const std::vector<TStrand*> turn = Live;
    for (TStrand* strand : turn)
        if (std::find(Live.begin(), Live.end(), strand) != Live.end() && !strand->Done)
            strand->Resume();
}

bool TStrand::AnyAlive() {
    return std::any_of(Live.begin(), Live.end(),
                       [](const TStrand* strand) { return !strand->Done; });
}
