#pragma once

// Whether the calling thread is inside one of the library's exports. An
// export entered on a thread that is inside one already (from a signal
// handler that interrupted it, or from the log module's code it called) must
// not wait for or use what the interrupted call holds, so it is refused.
// OnPolicy is the one place where the host may call in again: the receive
// loop counts the thread as outside while the host's code runs.
class ExportThread {
public:
    static bool Inside();

    // Marks the calling thread inside an export for its lifetime, and tells
    // whether it was outside every export before.
    class Scope {
    public:
        Scope();
        ~Scope() { --depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool WasOutside() const { return wasOutside; }

    private:
        int& depth;  // this thread's, looked up once
        bool wasOutside;
    };

    // Around a call of the host's code from inside an export (OnPolicy).
    class HostCode {
    public:
        HostCode();
        ~HostCode();
        HostCode(const HostCode&) = delete;
        HostCode& operator=(const HostCode&) = delete;

    private:
        int saved;
    };
};
