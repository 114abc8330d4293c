#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A program the tests run as a real process, its standard output and error
// piped back. The time-outs only keep a broken program from hanging a test.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's path. `environment` entries "NAME=value" replace
    // or extend this process's environment.
    bool Start(const std::vector<std::string>& argv,
               const std::vector<std::string>& environment = {});
    // One line of standard output without its line end; false at its end or
    // after timeoutMs.
    bool ReadLine(std::string* line, int timeoutMs);
    // The same for standard error, where the tools write their status lines.
    bool ReadErrorLine(std::string* line, int timeoutMs);
    bool Signal(int signalNumber) const;
    pid_t Pid() const { return pid_; }
    // Reads both streams to their end, then reaps the process: its exit code,
    // or 128 + the signal that ended it, or -1 when it had to be killed.
    int Wait(int timeoutMs);

    // The peak resident size of the process, in KiB, once Wait has reaped it.
    long PeakKib() const { return peakKib_; }
    const std::string& Output() const { return out_; }
    const std::string& Errors() const { return err_; }

private:
    bool ReadSome(int timeoutMs);
    bool ReadLineOf(std::string* text, const int* fd, std::string* line, int timeoutMs);
    void CloseStreams();

    pid_t pid_ = -1;
    long peakKib_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;  // standard output not yet taken by ReadLine
    std::string err_;
};

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {}, int timeoutMs = 60000);
