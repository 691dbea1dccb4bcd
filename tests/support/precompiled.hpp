#pragma once

// What the suites' files all start with, GoogleTest and the core's state:
// parsed once per build rather than once per file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
