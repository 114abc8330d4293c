#pragma once
#include <condition_variable>
#include <mutex>

// Admits the exports until Term begins and lets Term wait for the calls in
// flight. A SubPolicy call that goes on into the receive loop is counted
// apart: it leaves only once Term has stopped the loop, so Term waits for the
// other calls first, then stops the loop, then waits for that one.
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
    bool Enter();
    void Leave();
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

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::kOpen;
    int inside = 0;  // entered calls, those in the loop included
    int inLoop = 0;
};
