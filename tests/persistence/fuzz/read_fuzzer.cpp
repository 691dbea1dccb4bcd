// libFuzzer target for the saved-state reader. Beyond "no crash, no
// sanitizer report", every accepted input must survive a write and a second
// read unchanged, and only well-formed UTF-8 may ever be accepted.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "persistence/format.hpp"

namespace {

nabri::Uuid fixed_id() {
    nabri::Uuid id;
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    const auto state = nabri::read_saved_state(text, fixed_id);
    if (!state) return 0;
    if (!nabri::is_valid_utf8(text)) std::abort();
    const auto written = nabri::write_saved_state(*state);
    if (!written) std::abort();
    const auto again = nabri::read_saved_state(*written, fixed_id);
    if (!again || !(*again == *state)) std::abort();
    return 0;
}
