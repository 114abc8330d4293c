#pragma once
// What the fault tests' log modules share: their settings come from the
// environment, and what they see goes, a line at a time, to the file in
// QORCLIENT_RECORD_FILE (appended with one write per line, so that lines of
// several threads and of the host never interleave).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace module_record {

inline std::string Environment(const char* name) {
    const char* text = std::getenv(name);
    return text == nullptr ? std::string() : std::string(text);
}

inline void Record(std::string line) {
    const std::string path = Environment("QORCLIENT_RECORD_FILE");
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    line.push_back('\n');
    for (size_t done = 0; done < line.size();) {
        ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
}

}  // namespace module_record
