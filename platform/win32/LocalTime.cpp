// SystemTimeToFileTime, FileTimeToLocalFileTime, FileTimeToSystemTime.
#include "platform/LocalTime.h"

#include <windows.h>

namespace platform {
namespace {

// FILETIME counts 100-nanosecond steps from 1601; Unix seconds start in 1970.
constexpr int64_t kTicksPerSecond = 10000000;
// The 11644473600 seconds from 1601 to 1970, times ten million ticks.
constexpr int64_t kUnixEpochTicks = 116444736000000000;
constexpr uint16_t kLastYear = 30827;

SYSTEMTIME ToSystem(const SystemTime& time) {
    SYSTEMTIME system{};
    system.wYear = time.year;
    system.wMonth = time.month;
    system.wDayOfWeek = time.dayOfWeek;
    system.wDay = time.day;
    system.wHour = time.hour;
    system.wMinute = time.minute;
    system.wSecond = time.second;
    system.wMilliseconds = time.milliseconds;
    return system;
}

SystemTime FromSystem(const SYSTEMTIME& system) {
    SystemTime time;
    time.year = system.wYear;
    time.month = system.wMonth;
    time.dayOfWeek = system.wDayOfWeek;
    time.day = system.wDay;
    time.hour = system.wHour;
    time.minute = system.wMinute;
    time.second = system.wSecond;
    time.milliseconds = system.wMilliseconds;
    return time;
}

int64_t Ticks(const FILETIME& file) {
    // Widened before the shift, because shifting a 32-bit DWORD by 32 is undefined.
    return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) |
                                file.dwLowDateTime);
}

FILETIME FileTime(int64_t ticks) {
    FILETIME file;
    file.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    file.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return file;
}

// Shared end of both local conversions: an empty result means that the system refused a step or
// that the year lies past kLastYear.
std::optional<SystemTime> LocalOf(const FILETIME& utc) {
    FILETIME local;
    if (!FileTimeToLocalFileTime(&utc, &local)) return std::nullopt;
    SYSTEMTIME system;
    if (!FileTimeToSystemTime(&local, &system)) return std::nullopt;
    // Ticks up to INT64_MAX reach into the year 30828, beyond what a SYSTEMTIME may hold when
    // converted back.
    if (system.wYear > kLastYear) return std::nullopt;
    return FromSystem(system);
}

}  // namespace

// The system judges: a FILETIME can be made from it or not.
bool IsValidSystemTime(const SystemTime& time) {
    // The weekday has no say: SystemTimeToFileTime ignores wDayOfWeek, so a wrong one still
    // passes.
    const SYSTEMTIME system = ToSystem(time);
    FILETIME file;
    return SystemTimeToFileTime(&system, &file) != FALSE;
}

std::optional<int64_t> SystemTimeToUnix(const SystemTime& utc) {
    const SYSTEMTIME system = ToSystem(utc);
    FILETIME file;
    if (!SystemTimeToFileTime(&system, &file)) return std::nullopt;
    const int64_t sinceEpoch = Ticks(file) - kUnixEpochTicks;
    // Whole seconds, rounded down also before 1970.
    int64_t seconds = sinceEpoch / kTicksPerSecond;
    // Division truncates toward zero, so a negative remainder needs one step down: half a second
    // before 1970 is -5000000 ticks, which divides to 0 and becomes -1.
    if (sinceEpoch % kTicksPerSecond < 0) --seconds;
    return seconds;
}

// Goes through FILETIME rather than Unix seconds, which keeps the milliseconds.
std::optional<SystemTime> UtcToLocal(const SystemTime& utc) {
    const SYSTEMTIME system = ToSystem(utc);
    FILETIME file;
    if (!SystemTimeToFileTime(&system, &file)) return std::nullopt;
    return LocalOf(file);
}

std::optional<SystemTime> UnixToLocal(int64_t seconds) {
    // The bounds keep the arithmetic below within 0 and INT64_MAX. The first is -11644473600, the
    // start of 1601; the last is 910692730085. They are tested before the multiplication, which
    // could otherwise overflow.
    constexpr int64_t kFirstSecond = -kUnixEpochTicks / kTicksPerSecond;
    constexpr int64_t kLastSecond = (INT64_MAX - kUnixEpochTicks) / kTicksPerSecond;
    if (seconds < kFirstSecond || seconds > kLastSecond) return std::nullopt;
    // Second 0 becomes 116444736000000000 ticks, the start of 1970 in UTC, before the shift to
    // local time.
    return LocalOf(FileTime(seconds * kTicksPerSecond + kUnixEpochTicks));
}

}  // namespace platform
