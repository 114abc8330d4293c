#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// What the tools that own a local socket (the main server's mailslot, the
// debugger output) must do with whatever sits at or on the way to its path.

// Something laid out under the system root before a tool starts, which the
// tool must refuse and leave as it was.
struct SquatCase {
    const char* name;
    // Lays the thing out for the socket at root/relative and returns the
    // regular file that must survive with the text "keep me".
    std::filesystem::path (*layout)(const std::filesystem::path& root,
                                    const std::filesystem::path& relative);
    // The tool's error line after "<tool>: cannot bind <socket>: ", with
    // "{root}" standing for the system root and "{folder}" for the socket's
    // folder.
    const char* reason;
};

const std::vector<SquatCase>& SquatCases();

// `reason` with "{root}" and "{folder}" filled in for the socket at root/relative.
std::string ReasonFor(const char* reason, const std::filesystem::path& root,
                      const std::filesystem::path& relative);

// A run folder that cannot be made: the tool must name the folder and the
// real cause. Run the tool through Unprivileged for these.
struct UnmakeableCase {
    const char* name;
    void (*layout)(const std::filesystem::path& root);
    const char* reason;  // as in SquatCase
};

const std::vector<UnmakeableCase>& UnmakeableCases();

// The user id the tests take as "another user".
constexpr uid_t kOtherUser = 65534;

// argv run as kOtherUser when this process runs as root, where mode bits
// deny nothing; otherwise argv unchanged.
std::vector<std::string> Unprivileged(const std::vector<std::string>& argv);

// Sends one datagram to the socket at `path` from a child process running as
// `uid`. Returns 0 when it went out, else the error number of the failing step.
int SendAsUser(uid_t uid, const std::string& path, const std::string& text);

// Leaves a socket file at `path` (folders made as needed) whose owner is gone.
bool LayStaleSocket(const std::filesystem::path& path);

// The permission bits (07777) of `path` itself, or -1.
int ModeOf(const std::filesystem::path& path);
