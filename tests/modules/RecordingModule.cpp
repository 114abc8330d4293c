// A log module for tests: records every call, in order, as one line appended
// to the file named by QORCLIENT_RECORD_FILE (opened and closed per call, so
// another process can follow it). ipcdata_write returns the number in
// QORCLIENT_RECORD_WRITE_RESULT (0 when unset), after blocking for the
// milliseconds in QORCLIENT_RECORD_WRITE_DELAY_MS (none when unset), as a
// module stuck on its transport would. Built as the full module and,
// with RECORDING_WRITE_ONLY, as one that exports only "ipcdata_write".
//
// Lines:
//   loaded | unloaded                       (the module's constructor / destructor)
//   ipclog_set_dbg_view enabled=<n>
//   ipclog_start name=<hex> length=<n>
//   ipclog_start_defualt
//   ipclog_write text=<hex> length=<n>
//   ipclog_close
//   ipcdata_start endpoint=<text> endpointLength=<n> identity=<hex> identityLength=<n> slot=<n>
//   ipcdata_write length=<n> slot=<n> head=<hex of the first up to 256 bytes>
//   ipcdata_close slot=<n>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <type_traits>

#include "logmodule/IpcLogModuleAbi.h"

#define QOR_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kHeadBytes = 256;

std::string Hex(const char* bytes, int32_t length, size_t limit) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    if (bytes == nullptr || length <= 0) return text;
    size_t count = std::min(static_cast<size_t>(length), limit);
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

// One write per line, to a file opened for appending: lines of concurrent
// calls do not interleave.
void Record(std::string line) {
    const char* path = std::getenv("QORCLIENT_RECORD_FILE");
    if (path == nullptr || *path == '\0') return;
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    line.push_back('\n');
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t done = ::write(fd, data, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        data += done;
        left -= static_cast<size_t>(done);
    }
    ::close(fd);
}

int32_t WriteResult() {
    const char* text = std::getenv("QORCLIENT_RECORD_WRITE_RESULT");
    if (text == nullptr || *text == '\0') return 0;
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

void DelayWrite() {
    const char* text = std::getenv("QORCLIENT_RECORD_WRITE_DELAY_MS");
    if (text == nullptr || *text == '\0') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(text, nullptr, 10)));
}

__attribute__((constructor)) void OnLoad() { Record("loaded"); }
__attribute__((destructor)) void OnUnload() { Record("unloaded"); }

}  // namespace

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_write(const char* data, int32_t length,
                                                        int32_t slot) {
    Record("ipcdata_write length=" + std::to_string(length) + " slot=" + std::to_string(slot) +
           " head=" + Hex(data, length, kHeadBytes));
    DelayWrite();
    return WriteResult();
}
static_assert(std::is_same_v<decltype(&ipcdata_write), IpcDataWriteFn>);

#ifndef RECORDING_WRITE_ONLY

namespace {

std::string Text(const char* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) return {};
    return std::string(bytes, static_cast<size_t>(length));
}

}  // namespace

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_set_dbg_view(int32_t enabled) {
    Record("ipclog_set_dbg_view enabled=" + std::to_string(enabled));
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_start(const char* name, int32_t nameLength) {
    Record("ipclog_start name=" + Hex(name, nameLength, kHeadBytes) +
           " length=" + std::to_string(nameLength));
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_start_defualt(void) {
    Record("ipclog_start_defualt");
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_write(const char* text, int32_t length) {
    Record("ipclog_write text=" + Hex(text, length, kHeadBytes) +
           " length=" + std::to_string(length));
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_close(void) {
    Record("ipclog_close");
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_start(const char* endpoint,
                                                        int32_t endpointLength,
                                                        const char* identity,
                                                        int32_t identityLength, int32_t slot) {
    Record("ipcdata_start endpoint=" + Text(endpoint, endpointLength) +
           " endpointLength=" + std::to_string(endpointLength) +
           " identity=" + Hex(identity, identityLength, kHeadBytes) +
           " identityLength=" + std::to_string(identityLength) + " slot=" + std::to_string(slot));
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_close(int32_t slot) {
    Record("ipcdata_close slot=" + std::to_string(slot));
    return 0;
}

static_assert(std::is_same_v<decltype(&ipclog_set_dbg_view), IpcLogSetDbgViewFn>);
static_assert(std::is_same_v<decltype(&ipclog_start), IpcLogStartFn>);
static_assert(std::is_same_v<decltype(&ipclog_start_defualt), IpcLogStartDefaultFn>);
static_assert(std::is_same_v<decltype(&ipclog_write), IpcLogWriteFn>);
static_assert(std::is_same_v<decltype(&ipclog_close), IpcLogCloseFn>);
static_assert(std::is_same_v<decltype(&ipcdata_start), IpcDataStartFn>);
static_assert(std::is_same_v<decltype(&ipcdata_close), IpcDataCloseFn>);

#endif  // RECORDING_WRITE_ONLY
