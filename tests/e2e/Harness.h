#pragma once
// Real processes on loopback for end-to-end tests: a temporary system root
// (registry hive, sealing settings, a host folder with the log module), and
// child processes whose output is read line by line.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DatagramSocket.h"
#include "platform/SealSettings.h"

namespace e2e {

// A loopback TCP port nobody listens on right now.
int FreePort();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text, int mode = 0644);

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& Path() const { return path_; }
    const platform::SealSettings& Seal() const { return seal_; }
    std::string HostDir() const { return path_ + "/host"; }

    // Writes the channel key with these values (value name -> port text).
    void WriteRegistry(const std::map<std::string, std::string>& values);
    // Copies a module file into the host folder under `name`.
    void InstallModule(const std::string& source, const std::string& name);
    // Copies the host driver into the host folder; returns its path there.
    std::string InstallHost();

    std::map<std::string, int> ports;  // "Register", "Policy", "PolicyState", "Data"

private:
    std::string path_;
    platform::SealSettings seal_;
};

class Process {
public:
    Process(const std::string& root, const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& extraEnv = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits until the output holds a line containing `text`; returns that line.
    std::string WaitForLine(const std::string& text,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool HasLine(const std::string& text);
    // The output's lines, each without the time stamp a stand-in puts first.
    std::vector<std::string> Lines();
    std::string Output();
    void WriteStdin(const std::string& text);
    // Waits for the exit; returns the exit code, or -1 after `limit`.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    void Stop();  // SIGTERM, then SIGKILL after a grace period
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::string outputPath_;
    bool exited_ = false;
    int exitCode_ = -1;
};

// The library and programs under test, from the build.
std::string LibraryPath();
std::string ServicePath();
std::string HostDriverPath();
std::string MainServerPath();
std::string StandinModulePath();
std::string BuildDir();
// The log module file name that the library of this build looks for in the
// host's folder: the tests and the library have the same word size.
std::string ModuleName();

}  // namespace e2e

namespace e2e {

// A running stand-in service on the root's ports.
std::unique_ptr<Process> StartService(TempRoot& root,
                                      std::vector<std::string> args = {"--accept-any"});
// Runs the host driver from the root's host folder with these commands and
// waits for it to exit; the output is in the returned process.
std::unique_ptr<Process> RunHost(TempRoot& root, const std::vector<std::string>& commands,
                                 const std::map<std::string, std::string>& env = {},
                                 bool wait = true);

// The environment under which a process's peak memory shows what the code
// keeps: the sanitizer's quarantine of freed blocks, which would count too,
// is turned off (the other sanitizer options are kept).
std::map<std::string, std::string> MemoryMeasuringEnv();

// The whole message as the service logs it ("hex=..." at the end of its line).
std::string LoggedHex(const std::string& line);
std::string ToHex(const std::string& bytes);
// A plain message: the 60-byte header of `type` followed by `body`.
std::string PlainMessage(uint32_t type, const std::string& body);
// One key/value pair of a body.
std::string Pair(const std::string& key, const std::string& value);
std::string NameTokenHex(const std::string& name);

// Binds the debugger output of the root and collects what arrives.
class DebugCapture {
public:
    explicit DebugCapture(const TempRoot& root);
    std::vector<std::string> Drain(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

private:
    platform::DatagramSocket socket_;
};

}  // namespace e2e
