/*
 * Converts calendar times to Unix seconds and to local time, giving nothing when a field or the
 * resulting year is out of range. UtcToLocal chains the two steps: the fields are checked and
 * counted as UTC seconds, which are then split up again in the process's time zone.
 */
#include "platform/LocalTime.h"

#include <ctime>

namespace platform {
namespace {

constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    // The month must already be 1 to 12, or the index leaves the table; IsValidSystemTime checks
    // that before it calls.
    return kDays[month - 1];
}

}  // namespace

bool IsValidSystemTime(const SystemTime& time) {
    if (time.year < kFirstYear || time.year > kLastYear) return false;
    if (time.month < 1 || time.month > 12) return false;
    if (time.day < 1 || time.day > DaysInMonth(time.year, time.month)) return false;
    return time.hour < 24 && time.minute < 60 && time.second < 60 && time.milliseconds < 1000;
}

std::optional<int64_t> SystemTimeToUnix(const SystemTime& utc) {
    if (!IsValidSystemTime(utc)) return std::nullopt;
    std::tm parts{};
    // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    parts.tm_year = utc.year - 1900;
    parts.tm_mon = utc.month - 1;
    parts.tm_mday = utc.day;
    parts.tm_hour = utc.hour;
    parts.tm_min = utc.minute;
    parts.tm_sec = utc.second;
    // timegm reads the fields as UTC; mktime would apply the local zone here and shift the result.
    return static_cast<int64_t>(timegm(&parts));
}

std::optional<SystemTime> UnixToLocal(int64_t seconds) {
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // localtime_r alone keeps the zone it saw first; tzset picks up a changed TZ.
    tzset();
    if (localtime_r(&value, &parts) == nullptr) return std::nullopt;
    const int year = parts.tm_year + 1900;
    // The zone offset can carry a valid UTC time over the limit: the first hour of 1601 falls in
    // 1600 in a zone behind UTC, and gives nothing.
    if (year < kFirstYear || year > kLastYear) return std::nullopt;
    SystemTime local;
    local.year = static_cast<uint16_t>(year);
    local.month = static_cast<uint16_t>(parts.tm_mon + 1);
    local.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    local.day = static_cast<uint16_t>(parts.tm_mday);
    local.hour = static_cast<uint16_t>(parts.tm_hour);
    local.minute = static_cast<uint16_t>(parts.tm_min);
    local.second = static_cast<uint16_t>(parts.tm_sec);
    return local;
}

std::optional<SystemTime> UtcToLocal(const SystemTime& utc) {
    std::optional<int64_t> seconds = SystemTimeToUnix(utc);
    if (!seconds) return std::nullopt;
    std::optional<SystemTime> local = UnixToLocal(*seconds);
    // Whole seconds cannot carry the milliseconds, so they are copied across from the input.
    if (local) local->milliseconds = utc.milliseconds;
    return local;
}

}  // namespace platform
