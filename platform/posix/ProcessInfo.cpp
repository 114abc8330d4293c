#include "platform/ProcessInfo.h"

#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/TextConvert.h"

namespace platform {
namespace {

std::string ReadExecutablePath() {
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path));
    // readlink adds no NUL and cuts without notice, so a result that fills the whole buffer may be
    // incomplete and is treated as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) return {};
    return std::string(path, static_cast<size_t>(length));
}

template <typename Char>
uint32_t CopyCut(const std::basic_string<Char>& text, Char* buffer, uint32_t size,
                 uint32_t* lastError) {
    *lastError = 0;
    if (text.empty() || size == 0) return 0;
    // Sizes count characters, not bytes, and the NUL needs a place of its own: 8 characters fit a
    // buffer of 9, but a buffer of 8 takes only 7 and the NUL, and 8 is returned.
    if (text.size() < size) {
        std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
        buffer[text.size()] = 0;
        return static_cast<uint32_t>(text.size());
    }
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    *lastError = kErrorInsufficientBuffer;
    return size;
}

bool KernelIs64Bit(std::string_view machine) {
    return machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" ||
           machine == "s390x" || machine == "riscv64";
}

}  // namespace

uint32_t ExecutableFileNameW(char16_t* buffer, uint32_t size, uint32_t* lastError) {
    return CopyCut(Utf8ToUtf16(ReadExecutablePath()), buffer, size, lastError);
}

uint32_t ExecutableFileNameA(char* buffer, uint32_t size, uint32_t* lastError) {
    return CopyCut(ReadExecutablePath(), buffer, size, lastError);
}

std::optional<uint16_t> NativeProcessorArchitecture() {
    utsname name;
    if (::uname(&name) != 0) return std::nullopt;
    std::string_view machine(name.machine);
    if (machine == "x86_64") return kArchitectureAmd64;
    if (machine == "aarch64") return kArchitectureArm64;
    // Accepts i386, i486, i586 and i686 alike, as the third character is not looked at.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return kArchitectureIntel;
    return std::nullopt;
}

std::optional<bool> IsWow64Process() {
    utsname name;
    if (::uname(&name) != 0) return std::nullopt;
    // A 32-bit process on a 64-bit kernel runs under the compatibility layer.
    return sizeof(void*) == 4 && KernelIs64Bit(name.machine);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

void SleepMilliseconds(uint32_t milliseconds) {
    // Zero asks for no wait at all: it only offers the processor to other threads that are ready
    // to run.
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool RunInForkedChild(void (*handler)()) {
    return ::pthread_atfork(nullptr, nullptr, handler) == 0;
}

}  // namespace platform
