#pragma once

#include <cstdint>

namespace nabri::sync {

enum class ListKind : std::uint8_t {
    CalDav,        // a calendar collection holding VTODOs
    WebDavFolder,  // a plain folder of .ics files, one task a file
};

}  // namespace nabri::sync
