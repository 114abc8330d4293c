#include "host/ExportGate.h"

namespace {
// Per thread: how many SubPolicy calls of this thread are past EnterLoop (an
// OnPolicy call can make a nested one), and whether a Term made on this
// thread from OnPolicy left the release to the outermost of them.
thread_local int loopDepth = 0;
thread_local bool releaseAfterLoop = false;
}  // namespace

// Under the lock, so that a Term that has just found calls inside is already
// waiting when it is woken.
void CExportGate::WakeTerm() {
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
}

void CExportGate::EnterLoop() {
    std::lock_guard<std::mutex> lock(mutex);
    ++inLoop;
    ++loopDepth;
    changed.notify_all();
}

bool CExportGate::LeaveLoop() {
    std::lock_guard<std::mutex> lock(mutex);
    --inLoop;
    changed.notify_all();
    if (--loopDepth > 0 || !releaseAfterLoop) return false;
    releaseAfterLoop = false;
    return true;
}

CExportGate::TermRole CExportGate::BeginTerm() {
    std::unique_lock<std::mutex> lock(mutex);
    if (state == State::kOpen) {
        state = State::kTerminating;
        word.fetch_or(kTermBegun, std::memory_order_acq_rel);
        if (loopDepth == 0) return TermRole::kRelease;
        releaseAfterLoop = true;
        return TermRole::kAfterLoop;
    }
    if (loopDepth == 0) changed.wait(lock, [this] { return state == State::kReleased; });
    return TermRole::kNothing;
}

void CExportGate::WaitUntilOnlyLoopsInside() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return Inside() == inLoop; });
}

void CExportGate::WaitUntilNoneInside() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return Inside() == 0; });
}

void CExportGate::MarkReleased() {
    std::lock_guard<std::mutex> lock(mutex);
    state = State::kReleased;
    changed.notify_all();
}
