/*
 * Collects debug strings on a thread of its own and lets a test wait for those with a given
 * prefix. The constructor creates the shared objects and starts the thread only if all of them
 * exist, so a test should ask IsListening() first. Read() copies each string into lines_ under the
 * mutex and wakes the waiters, and Lines() and Texts() return copies. The destructor stops the
 * thread before it releases what the thread uses.
 */
#pragma once
// The debugger's side of OutputDebugStringA/W on Windows: the shared buffer
// "DBWIN_BUFFER" and the events "DBWIN_BUFFER_READY" and "DBWIN_DATA_READY"
// that a debug viewer owns. While a capture lives, every debug string of
// every process of the session is collected with the id of its process.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace win32_test {

struct DebugLine {
    uint32_t processId;
    std::string text;
};

class DebugCapture {
public:
    DebugCapture() {
        // Both events reset themselves after one wait. This one starts signalled, because the
        // buffer is free and the first writer may go ahead. If the names already exist, the calls
        // open the existing events, so another debug viewer would compete for the strings.
        bufferReady_ = CreateEventA(nullptr, FALSE, TRUE, "DBWIN_BUFFER_READY");
        dataReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize,
                                      "DBWIN_BUFFER");
        if (mapping_ != nullptr) view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kSize);
        // Manual reset: once set, it stays set until the thread sees it, even if the thread is
        // busy with a string.
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (IsListening()) reader_ = std::thread([this] { Read(); });
    }
    ~DebugCapture() {
        SetEvent(stop_);
        // The join has to come before the unmapping and closing, as Read() uses the view and the
        // handles until it returns.
        if (reader_.joinable()) reader_.join();
        if (view_ != nullptr) UnmapViewOfFile(view_);
        for (HANDLE handle : {mapping_, dataReady_, bufferReady_, stop_}) {
            if (handle != nullptr) CloseHandle(handle);
        }
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    bool IsListening() const {
        // mapping_ needs no test of its own: view_ is set only if the mapping exists.
        return bufferReady_ != nullptr && dataReady_ != nullptr && view_ != nullptr &&
               stop_ != nullptr;
    }

    // The lines so far that start with `prefix`, waiting up to `timeoutMs`
    // for at least `count` of them.
    std::vector<DebugLine> Lines(const std::string& prefix, std::size_t count = 1,
                                 int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto matching = [&] {
            std::vector<DebugLine> found;
            for (const DebugLine& line : lines_) {
                if (line.text.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
            }
            return found;
        };
        // The wait releases the mutex, so Read() can add lines meanwhile. On a timeout the result
        // is simply shorter than `count`, and it can be longer if more lines match; callers have
        // to check the size.
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return matching().size() >= count; });
        return matching();
    }
    std::vector<std::string> Texts(const std::string& prefix, std::size_t count = 1,
                                   int timeoutMs = 5000) {
        std::vector<std::string> texts;
        for (const DebugLine& line : Lines(prefix, count, timeoutMs)) texts.push_back(line.text);
        return texts;
    }

private:
    static constexpr DWORD kSize = 4096;

    void Read() {
        const HANDLE waits[] = {dataReady_, stop_};
        // If both events are set, the lower index wins, so a waiting string is still taken before
        // the stop. A stop or a failed wait ends the loop.
        while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
            const char* bytes = static_cast<const char*>(view_);
            DebugLine line;
            std::memcpy(&line.processId, bytes, sizeof(line.processId));
            const char* text = bytes + sizeof(uint32_t);
            // The buffer is a 4-byte process id followed by text. The limit of 4092 bytes keeps
            // the scan inside the view if no terminator is found.
            line.text.assign(text, strnlen(text, kSize - sizeof(uint32_t)));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(std::move(line));
            }
            arrived_.notify_all();
            // Has to come after the copy: it lets the next writer overwrite the buffer.
            SetEvent(bufferReady_);
        }
    }

    HANDLE bufferReady_ = nullptr;
    HANDLE dataReady_ = nullptr;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    HANDLE stop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<DebugLine> lines_;
    std::thread reader_;
};

}  // namespace win32_test
