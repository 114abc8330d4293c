#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Admits the exports until Term begins and lets Term wait for the calls in
// flight. An export's passage is one atomic add and one atomic subtract on
// one word (the count of calls inside and Term's mark); only Term's side
// takes the lock and waits, and a call leaving while Term waits wakes it. A
// SubPolicy call that goes on into the receive loop is counted apart: it
// leaves only once Term has stopped the loop, so Term waits for the other
// calls first, then stops the loop, then waits for that one.
class CExportGate {
public:
    // What one Term call has to do.
    enum class TermRole {
        kRelease,    // stop the loop, wait for every call, release
        kAfterLoop,  // made from OnPolicy: only ask the loop to stop; the
                     // SubPolicy call of that loop releases once it has left
        kNothing,    // another Term did it (or does it: waited for, except on
                     // the loop's own thread, which must not wait for itself)
    };

    // False once Term has begun; a true Enter is paired with Leave.
    bool Enter() {
        const uint32_t before = word.fetch_add(1, std::memory_order_acq_rel);
        if ((before & kTermBegun) == 0) return true;
        Leave();
        return false;
    }
    void Leave() {
        const uint32_t before = word.fetch_sub(1, std::memory_order_acq_rel);
        if ((before & kTermBegun) != 0) WakeTerm();
    }
    // Around the subscription step and the receive loop of an entered SubPolicy.
    void EnterLoop();
    // True when the calling thread must finish a Term that it made from
    // OnPolicy: it is leaving its outermost loop.
    bool LeaveLoop();

    // Marks the library terminated: every Enter fails from now on.
    TermRole BeginTerm();
    void WaitUntilOnlyLoopsInside();
    void WaitUntilNoneInside();
    void MarkReleased();

private:
    enum class State { kOpen, kTerminating, kReleased };
    static constexpr uint32_t kTermBegun = 0x80000000u;
    static constexpr uint32_t kCountMask = ~kTermBegun;

    uint32_t Inside() const { return word.load(std::memory_order_acquire) & kCountMask; }
    void WakeTerm();

    // Entered calls (those in the loop included), and kTermBegun once Term
    // has begun. Alone on its cache line: every export of every thread
    // writes it.
    alignas(64) std::atomic<uint32_t> word{0};
    alignas(64) std::mutex mutex;
    std::condition_variable changed;
    State state = State::kOpen;  // under mutex, as inLoop
    uint32_t inLoop = 0;
};
