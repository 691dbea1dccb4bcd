#pragma once

// Reads the body of a 207 Multi-Status into the plain data sync works on.
// The body comes from the server and is untrusted: a document type
// declaration is refused before any entity in it could be expanded, as are
// elements nested past a sane depth and anything that is not well-formed XML.

#include "sync/http.hpp"

#include <QByteArrayView>

#include <optional>
#include <string>

namespace nabri {

struct MultistatusReading {
    std::optional<sync::Multistatus> multistatus;  // empty when refused
    std::string error;                             // why, for the console
};

// Deeper than any multistatus a server sends (they go 7 or 8 levels deep).
inline constexpr int kMaxMultistatusDepth = 64;

MultistatusReading read_multistatus(QByteArrayView body);

}  // namespace nabri
