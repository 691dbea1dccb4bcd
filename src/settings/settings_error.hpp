#pragma once

// The failure value of the settings layer: start-up failures are returned,
// never thrown, and end up as one line on standard error.

#include <string>
#include <variant>

namespace nabri {

struct SettingsError {
    std::string text;

    friend bool operator==(const SettingsError&, const SettingsError&) = default;
};

template <class T>
using SettingsResult = std::variant<T, SettingsError>;

}  // namespace nabri
