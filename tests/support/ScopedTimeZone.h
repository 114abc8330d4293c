/*
 * Swaps the process-wide TZ variable and calls tzset after each change, so objects that overlap
 * must end in reverse order.
 */
#pragma once
// Sets TZ for its lifetime, so that local times in tests are predictable.
#include <stdlib.h>
#include <time.h>

#include <string>

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* previous = getenv("TZ");
        hadPrevious_ = previous != nullptr;
        // Copied because the setenv below may invalidate the pointer from getenv.
        if (hadPrevious_) previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        // An unset TZ is not the same as an empty one, hence the separate flag.
        if (hadPrevious_) {
            setenv("TZ", previous_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string previous_;
    bool hadPrevious_ = false;
};
