#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

constexpr uint32_t kErrorInsufficientBuffer = 122;

constexpr uint16_t kArchitectureIntel = 0;
constexpr uint16_t kArchitectureIa64 = 6;
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint16_t kArchitectureArm64 = 12;

// The host executable's full path (of the process, not of this library), as
// UTF-16 into `buffer` of `size` units with the usual cut-and-report rule:
// returns the units written (without the terminating zero) and sets
// *lastError to kErrorInsufficientBuffer when the path was cut; 0 on failure.
uint32_t ExecutableFileNameW(char16_t* buffer, uint32_t size, uint32_t* lastError);
// The same as narrow (UTF-8) text.
uint32_t ExecutableFileNameA(char* buffer, uint32_t size, uint32_t* lastError);

// The processor architecture of the system (not of the process); nullopt when
// the query is not available.
std::optional<uint16_t> NativeProcessorArchitecture();
// Whether the system is a 64-bit one (x64 or Itanium), as the processor
// architecture tells.
inline bool SystemIs64Bit() {
    const std::optional<uint16_t> architecture = NativeProcessorArchitecture();
    return architecture &&
           (*architecture == kArchitectureAmd64 || *architecture == kArchitectureIa64);
}
// Whether this process runs under the 32-bit compatibility layer of a 64-bit
// system; nullopt when the query is not available or fails.
std::optional<bool> IsWow64Process();

uint32_t CurrentProcessId();
void SleepMilliseconds(uint32_t milliseconds);

// Runs `handler` in the child of every fork() of this process, on the only
// thread the child has, before fork() returns there. The handler must be
// async-signal-safe: the other threads' locks may be held for ever in the
// child. False when it cannot be installed; a system without fork() has
// nothing to install and says true.
bool RunInForkedChild(void (*handler)());

}  // namespace platform
