/*
 * Loads a module in a forked child and turns what the child says into a result. The child writes
 * text lines into a pipe and leaves with _exit; the parent reads them until end of file or the
 * deadline, kills a child that overran, and reaps it. An answer that came in time is then judged
 * together with the wait status, because a child can write "loaded" and still crash afterwards.
 */
#include "tools/doctor/ModuleLoadProbe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "logmodule/IpcLogModuleAbi.h"
#include "platform/DynamicLibrary.h"

namespace doctor {
namespace {

// The child's answer, one line each: "loaded", "refused CAUSE", "missing NAME".
void WriteLine(int fd, const std::string& line) {
    // A pipe may take only part of the text, so the loop resumes at `done`. On an error other than
    // EINTR the rest is dropped, and the parent judges by what arrived.
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}

[[noreturn]] void LoadInChild(platform::ModuleFile file, int answer) {
    // Whatever the module prints must not mix into the doctor's report.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    platform::DynamicLibrary module;
    if (!module.Open(std::move(file))) {
        // dlerror returns null when no loader error is pending; the fallback text keeps the cause
        // from being empty then.
        const char* error = ::dlerror();
        WriteLine(answer, std::string("refused ") + (error != nullptr ? error : "by the loader"));
        ::_exit(0);
    }
    // Open has returned by now, so the module's constructors have run; one that hangs or crashes
    // leaves the parent without this line.
    WriteLine(answer, "loaded");
    for (size_t entry = 0; entry < kLogModuleEntryCount; ++entry)
        if (module.Symbol(kIpcLogEntryPoints[entry]) == nullptr)
            WriteLine(answer, std::string("missing ") + kIpcLogEntryPoints[entry]);
    // No destructors, no unload: the module's code has done enough here.
    ::_exit(0);
}

// The monotonic clock keeps a change of the wall clock from stretching or cutting the bound. 12 s
// and 345678901 ns give 12345.
long long NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads the child's answer until it closes the pipe or the bound passes.
bool ReadAnswer(int fd, int boundMs, std::string* answer) {
    // Fixed once, so that neither interrupted calls nor a child that writes in small bits can
    // extend the wait.
    const long long deadline = NowMs() + boundMs;
    char buffer[4096];
    for (;;) {
        const long long left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        // Zero is end of file: no process holds the write end any more. A read error also ends the
        // answer here, and the wait status then helps to judge it.
        if (got <= 0) return true;
        // Past the cap the bytes are still read but dropped, so a chatty child does not block on a
        // full pipe. The size is tested before appending, so the answer can exceed 64 KiB by up to
        // 4095 bytes.
        if (answer->size() < 64 * 1024) answer->append(buffer, static_cast<size_t>(got));
    }
}

std::string EndText(int status) {
    if (WIFSIGNALED(status))
        return "the loading child was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    return "the loading child exited with status " + std::to_string(WEXITSTATUS(status));
}

// A refusal decides at once, whatever the status. Otherwise Loaded needs both the "loaded" line
// and exit status 0: a constructor that calls exit(0) yields Died with "exited with status 0".
// Missing entry points do not change the outcome.
ModuleLoadResult FromAnswer(const std::string& answer, int status) {
    ModuleLoadResult result;
    size_t start = 0;
    bool loaded = false;
    while (start < answer.size()) {
        size_t end = answer.find('\n', start);
        // A last line cut off before its newline still counts as a line.
        if (end == std::string::npos) end = answer.size();
        const std::string line = answer.substr(start, end - start);
        start = end + 1;
        if (line == "loaded") loaded = true;
        if (line.rfind("refused ", 0) == 0) {
            result.outcome = ModuleLoadResult::Outcome::Refused;
            result.cause = line.substr(8);
            return result;
        }
        if (line.rfind("missing ", 0) == 0) result.missing.push_back(line.substr(8));
    }
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (loaded && clean) {
        result.outcome = ModuleLoadResult::Outcome::Loaded;
        return result;
    }
    result.outcome = ModuleLoadResult::Outcome::Died;
    result.cause = EndText(status);
    return result;
}

}  // namespace

ModuleLoadResult ProbeModuleLoad(platform::ModuleFile file, int boundMs) {
    int pipeFds[2];
    // With O_CLOEXEC a program the module starts through exec does not inherit the write end,
    // which would hold back end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {ModuleLoadResult::Outcome::Died,
                "no pipe to a child: " + std::string(::strerror(errno)),
                {}};
    // Text still buffered would be copied into the child by fork and could come out twice if the
    // module flushes stdout.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {ModuleLoadResult::Outcome::Died, "no child: " + std::string(::strerror(errno)), {}};
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        LoadInChild(std::move(file), pipeFds[1]);
    }
    ::close(pipeFds[1]);
    std::string answer;
    // The parent's own write end had to be closed first, or end of file would never come.
    const bool ended = ReadAnswer(pipeFds[0], boundMs, &answer);
    ::close(pipeFds[0]);
    // SIGKILL cannot be caught or ignored, so a hanging module does not keep waitpid below
    // waiting. The child is reaped in either case, which leaves no zombie.
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended)
        return {ModuleLoadResult::Outcome::TimedOut,
                "the module did not finish loading within " + std::to_string(boundMs) + " ms",
                {}};
    return FromAnswer(answer, status);
}

}  // namespace doctor
