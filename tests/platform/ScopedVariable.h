#pragma once
#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <optional>
#include <string>

// Sets an environment variable (or removes it, for nullopt) for as long as
// the object lives, then puts the old value back. On Windows the process's
// own environment, which the platform's Windows backends read.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : name_(name), old_(Get(name)) {
        Set(name_, value);
    }
    ~ScopedVariable() { Set(name_, old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void Change(const std::optional<std::string>& value) const { Set(name_, value); }

private:
#if defined(_WIN32)
    static std::optional<std::string> Get(const char* name) {
        const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
        if (size == 0) return std::nullopt;
        std::string value(size, '\0');
        value.resize(GetEnvironmentVariableA(name, value.data(), size));
        return value;
    }
    static void Set(const char* name, const std::optional<std::string>& value) {
        SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
    }
#else
    static std::optional<std::string> Get(const char* name) {
        const char* value = ::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    }
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
#endif

    const char* name_;
    std::optional<std::string> old_;
};
