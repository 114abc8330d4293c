#pragma once
#include <cstdint>
#include <optional>

namespace platform {

// The SYSTEMTIME layout: calendar fields, each an unsigned 16-bit number.
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

inline bool operator==(const SystemTime& left, const SystemTime& right) {
    return left.year == right.year && left.month == right.month &&
           left.dayOfWeek == right.dayOfWeek && left.day == right.day && left.hour == right.hour &&
           left.minute == right.minute && left.second == right.second &&
           left.milliseconds == right.milliseconds;
}
inline bool operator!=(const SystemTime& left, const SystemTime& right) { return !(left == right); }

// False unless every field lies in the range that a FILETIME can be made from
// (years 1601 to 30827, real calendar dates); the day of week is not checked.
bool IsValidSystemTime(const SystemTime& time);

// Seconds since 1970 (UTC) of a valid UTC SystemTime; milliseconds are dropped.
std::optional<int64_t> SystemTimeToUnix(const SystemTime& utc);

// UTC to local time as the TZ setting says (SystemTimeToFileTime,
// FileTimeToLocalFileTime, FileTimeToSystemTime); nullopt for an invalid time.
std::optional<SystemTime> UtcToLocal(const SystemTime& utc);
std::optional<SystemTime> UnixToLocal(int64_t seconds);

}  // namespace platform
