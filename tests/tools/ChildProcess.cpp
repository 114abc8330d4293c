/*
 * Starts a program with its standard output and error on two pipes and collects both until it
 * ends. Start spawns it, the line readers and Wait all draw on ReadSome, which fills the two text
 * buffers, and Wait reaps the process and forgets its pid. Both pipes are read together, since a
 * child blocked on one full pipe would never finish the other.
 */
#include "tests/tools/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace {

// The inherited entries whose names are not overridden, followed by the overrides, so that a name
// set by the caller does not appear twice with an old value.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        // The '=' stays in the name so that only whole names match: "PATH=" is no prefix of
        // "PATHEXT=x".
        std::string name = text.substr(0, equals + 1);
        bool replaced = false;
        for (const std::string& override : overrides) replaced |= override.rfind(name, 0) == 0;
        if (!replaced) merged.push_back(text);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

// The pointers lead into the strings themselves, so `texts` must outlive them and stay unchanged.
// The closing null is what posix_spawn needs to find the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void CloseFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// From the steady clock, so that a change of the system time does not move a deadline.
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Ends a child that Wait has not reaped; after Wait the pid is -1 and there is nothing left to
// kill.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    CloseStreams();
}

void ChildProcess::CloseStreams() {
    CloseFd(&outFd_);
    CloseFd(&errFd_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The copies that dup2 makes
    // on standard output and error do not inherit the flag and stay open there.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = MergedEnvironment(environment);
    std::vector<char*> argp = Pointers(arguments);
    std::vector<char*> envp = Pointers(variables);
    int failed = ::posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    // The parent's write ends are closed next, whether or not the spawn worked: while one is open
    // here, the read ends would never report their end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (failed == 0) return true;
    pid_ = -1;
    CloseStreams();
    return false;
}

// Reads what is there from either stream; false when both ended or time ran out.
bool ChildProcess::ReadSome(int timeoutMs) {
    // A closed stream has descriptor -1, which poll skips, leaving its revents at 0.
    pollfd streams[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    if (::poll(streams, 2, timeoutMs) <= 0) return false;
    int* fds[2] = {&outFd_, &errFd_};
    std::string* texts[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // A hang-up sets revents too; the read then returns 0 and the stream is closed, which is
        // how the callers learn of the end.
        if (streams[i].revents == 0) continue;
        char chunk[4096];
        ssize_t got = ::read(*fds[i], chunk, sizeof(chunk));
        if (got <= 0) {
            CloseFd(fds[i]);
            continue;
        }
        texts[i]->append(chunk, static_cast<size_t>(got));
    }
    return true;
}

bool ChildProcess::ReadLine(std::string* line, int timeoutMs) {
    return ReadLineOf(&out_, &outFd_, line, timeoutMs);
}

bool ChildProcess::ReadErrorLine(std::string* line, int timeoutMs) {
    return ReadLineOf(&err_, &errFd_, line, timeoutMs);
}

bool ChildProcess::ReadLineOf(std::string* text, const int* fd, std::string* line, int timeoutMs) {
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        // Lines already buffered are served before any wait. Text after the last line end stays in
        // the buffer.
        size_t end = text->find('\n');
        if (end != std::string::npos) {
            *line = text->substr(0, end);
            text->erase(0, end + 1);
            return true;
        }
        if (*fd < 0) return false;
        long long left = deadline - NowMs();
        if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
}

bool ChildProcess::Signal(int signalNumber) const {
    return pid_ > 0 && ::kill(pid_, signalNumber) == 0;
}

int ChildProcess::Wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const long long deadline = NowMs() + timeoutMs;
    while (outFd_ >= 0 || errFd_ >= 0) {
        long long left = deadline - NowMs();
        if (left <= 0 || !ReadSome(static_cast<int>(left))) break;
    }
    // A stream still open here means the deadline passed or poll failed, so the child is killed
    // before the blocking wait4.
    bool timedOut = outFd_ >= 0 || errFd_ >= 0;
    if (timedOut) ::kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, 0, &usage) == pid_) peakKib_ = usage.ru_maxrss;
    pid_ = -1;
    CloseStreams();
    if (timedOut) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGABRT, signal 6, gives 134.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, int timeoutMs) {
    ProcessResult result;
    ChildProcess child;
    if (!child.Start(argv, environment)) return result;
    result.exitCode = child.Wait(timeoutMs);
    result.out = child.Output();
    result.err = child.Errors();
    return result;
}
