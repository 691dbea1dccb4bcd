#pragma once

#include "sample_states.hpp"

namespace nabri::test {

// Sizes vary from save to save, so a torn or mixed file cannot pass for a good one.
inline SavedState crash_state(std::uint32_t seed) { return generated_state(seed * 37 % 200 + 1, seed); }

}  // namespace nabri::test
