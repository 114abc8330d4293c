// Calendar conversions hold 64-bit seconds in every build: a 32-bit build's
// default time_t would end in January 2038 and begin in December 1901, and
// certificates routinely expire after 2038.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "tests/support/ScopedTimeZone.h"
#include "verifier/Asn1Time.h"

namespace {

platform::SystemTime Time(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                          uint16_t minute, uint16_t second, uint16_t dayOfWeek = 0) {
    platform::SystemTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    time.dayOfWeek = dayOfWeek;
    return time;
}

struct Instant {
    platform::SystemTime utc;  // with its day of week
    int64_t seconds;
};

const std::vector<Instant>& Instants() {
    static const std::vector<Instant> instants = {
        {Time(1601, 1, 1, 0, 0, 0, 1), -11644473600},      // the first FILETIME day
        {Time(1901, 12, 13, 20, 45, 51, 5), -2147483649},  // one second before 32-bit time
        {Time(2038, 1, 19, 3, 14, 8, 2), 2147483648},      // one second after it
        {Time(2045, 1, 1, 0, 0, 0, 0), 2366841600},
        {Time(30827, 12, 31, 23, 59, 59, 5), 910670515199},  // the last FILETIME second
    };
    return instants;
}

TEST(TimeWidth, SystemTimeToUnixOutsideThe32BitRange) {
    for (const Instant& instant : Instants()) {
        EXPECT_EQ(platform::SystemTimeToUnix(instant.utc), instant.seconds) << instant.seconds;
    }
}

TEST(TimeWidth, UnixToLocalOutsideThe32BitRange) {
    ScopedTimeZone utc("UTC0");
    for (const Instant& instant : Instants()) {
        EXPECT_EQ(platform::UnixToLocal(instant.seconds), instant.utc) << instant.seconds;
    }
}

TEST(TimeWidth, UtcToLocalAfter2038ShiftsByTheZone) {
    ScopedTimeZone zone("CST-8");
    EXPECT_EQ(platform::UtcToLocal(Time(2045, 1, 1, 0, 0, 0)), Time(2045, 1, 1, 8, 0, 0, 0));
    EXPECT_EQ(platform::UtcToLocal(Time(2106, 2, 7, 6, 28, 16)), Time(2106, 2, 7, 14, 28, 16, 0));
    // Past the last FILETIME second once shifted: no local time.
    EXPECT_EQ(platform::UtcToLocal(Time(30827, 12, 31, 23, 59, 59)), std::nullopt);
}

TEST(TimeWidth, Asn1TimesAfter2038) {
    struct Case {
        std::string der;
        int64_t seconds;
    };
    const std::vector<Case> cases = {
        {std::string("\x17\x0d", 2) + "450101000000Z", 2366841600},    // UTCTime
        {std::string("\x18\x0f", 2) + "20450101000000Z", 2366841600},  // GeneralizedTime
        {std::string("\x18\x0f", 2) + "20380119031408Z", 2147483648},
        {std::string("\x18\x0f", 2) + "99991231235959Z", 253402300799},
    };
    for (const Case& c : cases) {
        verifier::ByteView der(reinterpret_cast<const uint8_t*>(c.der.data()), c.der.size());
        EXPECT_EQ(verifier::DecodeDerTime(der), c.seconds) << c.der.substr(2);
    }
}

}  // namespace
