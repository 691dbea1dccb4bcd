#pragma once

// <windows.h> as every file here includes it: without the min and max macros,
// which break std::min, std::max and std::numeric_limits. Empty elsewhere.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
