#pragma once

// Sets or removes an environment variable for one scope and puts back what
// was there before. POSIX only: the tests that steer the program through its
// environment read variables Windows does not have.

#ifndef _WIN32

#include <cstdlib>
#include <optional>
#include <string>

namespace nabri::test {

class ScopedEnvironmentVariable {
public:
    // `value` nullptr removes the variable.
    ScopedEnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        set(value);
    }
    ScopedEnvironmentVariable(const char* name, const std::optional<std::string>& value)
        : ScopedEnvironmentVariable(name, value ? value->c_str() : nullptr) {}
    ~ScopedEnvironmentVariable() { set(saved_ ? saved_->c_str() : nullptr); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void set(const char* value) {
        if (value != nullptr) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace nabri::test

#endif
