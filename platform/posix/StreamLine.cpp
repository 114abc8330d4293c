#include "platform/StreamLine.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

// Blocks SIGPIPE on this thread while it lives, then restores the mask.
class SigpipeHold {
public:
    SigpipeHold() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        held_ = pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_) == 0;
        sigset_t pending;
        sigemptyset(&pending);
        pendingBefore_ = held_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeHold() {
        if (!held_) return;
        if (!pendingBefore_) TakeOwnSigpipe();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

private:
    // Only a SIGPIPE raised while held can be pending now: take it, without waiting.
    void TakeOwnSigpipe() {
        const int savedErrno = errno;
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeOnly_, nullptr, &noWait) < 0 && errno == EINTR) {
        }
        errno = savedErrno;
    }

    sigset_t pipeOnly_;
    sigset_t previous_;
    bool held_ = false;
    bool pendingBefore_ = false;
};

}  // namespace

bool WriteStreamText(std::FILE* stream, const char* text) {
    SigpipeHold hold;
    const bool written = std::fputs(text, stream) >= 0;
    return std::fflush(stream) == 0 && written;
}

}  // namespace platform
