#include "core/uuid.hpp"

#include <random>

namespace nabri {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads 32 hex digits, allowing hyphens only at the standard positions when
// `hyphenated` is set.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) noexcept {
    Uuid id;
    std::size_t pos = 0;
    for (std::size_t byte = 0; byte < 16; ++byte) {
        if (hyphenated && (byte == 4 || byte == 6 || byte == 8 || byte == 10)) {
            if (text[pos] != '-') return std::nullopt;
            ++pos;
        }
        const int hi = hex_value(text[pos]);
        const int lo = hex_value(text[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id.bytes[byte] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    return id;
}

}  // namespace

std::string to_string(const Uuid& id) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[id.bytes[i] >> 4]);
        out.push_back(kHex[id.bytes[i] & 0xF]);
    }
    return out;
}

std::optional<Uuid> parse_uuid(std::string_view text) noexcept {
    constexpr std::string_view kUrn = "urn:uuid:";
    if (text.size() == 36) return parse_digits(text, true);
    if (text.size() == 32) return parse_digits(text, false);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return parse_digits(text.substr(1, 36), true);
    if (text.size() == 45 && text.substr(0, kUrn.size()) == kUrn) return parse_digits(text.substr(kUrn.size()), true);
    return std::nullopt;
}

Uuid random_uuid_v4() {
    // random_device draws from the OS entropy source (getrandom / rand_s);
    // one per process is plenty for a handful of ids a minute.
    static thread_local std::random_device device;
    Uuid id;
    for (std::size_t i = 0; i < 16; i += 4) {
        const auto word = static_cast<std::uint32_t>(device());
        for (std::size_t j = 0; j < 4; ++j) id.bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
    return id;
}

}  // namespace nabri
