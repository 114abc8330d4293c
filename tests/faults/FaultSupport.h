#pragma once
// Small helpers shared by the fault and soak tests.
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/Harness.h"

namespace faults {

inline std::vector<std::string> LinesStartingWith(e2e::Process& process,
                                                  const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : process.Lines())
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// The value of `name=` in a logged line, up to the next blank.
inline std::string Field(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=";
    size_t at = line.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return line.substr(at, line.find(' ', at) - at);
}

inline std::string WritePolicies(e2e::TempRoot& root, const std::string& name,
                                 const std::string& text) {
    std::string path = root.Path() + "/" + name;
    e2e::WriteFile(path, text);
    return path;
}

// Ends a process at once, as a crash would: no sockets closed in order.
inline void Kill(e2e::Process& process) {
    ::kill(process.Pid(), SIGKILL);
    process.Wait();
}

}  // namespace faults
