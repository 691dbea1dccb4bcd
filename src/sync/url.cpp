/*
 * Brings http and https addresses to one normal form, so that the questions asked about them
 * become plain string comparisons. parse_url splits an absolute address into its three parts, and
 * resolve completes a reference from a base, handing full URLs back to parse_url. A new path goes
 * through normalise_path, which settles the percent-encoding first and removes dot segments after
 * that. as_collection, is_direct_member and last_segment take their Url as already normal and do
 * not repeat the work. An address that cannot be read ends as nullopt.
 */
#include "sync/url.hpp"

#include "sync/protocol.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace nabri::sync {

namespace {

// Takes unsigned char because std::isalnum is undefined for a negative argument, which a plain
// char above 0x7f can be.
bool is_unreserved(unsigned char c) noexcept {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Characters a path or query may carry as they are (RFC 3986 pchar, '/', '?').
bool is_path_char(unsigned char c) noexcept {
    // Tested before is_unreserved, because what std::isalnum says about these bytes depends on the
    // C locale.
    if (c >= 0x80) return false;
    if (is_unreserved(c)) return true;
    // '%' is not in the set, so a percent sign that starts no valid escape is itself encoded as
    // "%25".
    return std::string_view{"!$&'()*+,;=:@/?"}.find(static_cast<char>(c)) != std::string_view::npos;
}

// -1 marks a character that is no hex digit; callers test both digits for it before they combine
// them.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view text) {
    std::string out{text};
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

// One spelling per character: plain characters decoded, everything else
// encoded with upper-case hex, so that "%7e", "%7E" and "~" compare equal.
std::string normalise_encoding(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            const auto byte = static_cast<unsigned char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            // Only unreserved characters are decoded: "%7e" becomes "~", but "%2f" becomes "%2F",
            // since a bare '/' would split the segment in two.
            if (is_unreserved(byte)) {
                out += static_cast<char>(byte);
            } else {
                out += '%';
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
            }
            i += 2;
        } else if (is_path_char(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

// RFC 3986 section 5.2.4, on a path that starts with '/'.
std::string remove_dot_segments(std::string_view path) {
    // Moves one segment at a time, with its leading '/', from path to out. "/a/./b/../c" builds
    // "/a", then "/a/b", drops back to "/a" at "/..", and ends as "/a/c".
    std::string out;
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../") || path == "/..") {
            // A final "/.." leaves "/" behind, so the result still ends in a slash. When out is
            // already empty there is nothing to erase, and climbing above the root stops there.
            path = path.size() == 3 ? std::string_view{"/"} : path.substr(3);
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const auto next = path.find('/', 1);
            const auto segment = path.substr(0, next);
            out += segment;
            path.remove_prefix(segment.size());
        }
    }
    return out.empty() ? "/" : out;
}

// Path and query in normal form; the fragment dropped.
std::string normalise_path(std::string_view path_and_query) {
    // The fragment goes first, so that a '?' inside it is not taken for the start of a query.
    path_and_query = path_and_query.substr(0, path_and_query.find('#'));
    const auto query_at = path_and_query.find('?');
    // Encoding is settled before the dot segments are removed, because "%2e%2e" must already read
    // ".." by then. The query joins afterwards, so dots in it stay.
    const auto path = normalise_encoding(path_and_query.substr(0, query_at));
    std::string out = remove_dot_segments(path.empty() ? "/" : path);
    if (query_at != std::string_view::npos) out += normalise_encoding(path_and_query.substr(query_at));
    return out;
}

std::optional<std::string> normalise_authority(std::string_view scheme, std::string_view authority) {
    // The last '@' ends the user info, so an '@' within a password leaves no part of it in the
    // host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The brackets stay part of the host, which keeps the colons of an IPv6 address from being
        // taken for the port's.
        host = authority.substr(0, close + 1);
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || std::string_view{"/?#@%\\\"<>"}.find(c) != std::string_view::npos) {
            return std::nullopt;
        }
    }
    std::string out = lower(host);
    // An empty port, as in "host:", counts as none. Otherwise the whole text must be a number from
    // 1 to 65535, and it is printed again from that number, so "08080" becomes "8080".
    if (!port.empty()) {
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535) {
            return std::nullopt;
        }
        const bool default_port = (scheme == "http" && number == 80) || (scheme == "https" && number == 443);
        if (!default_port) {
            out += ':';
            out += std::to_string(number);
        }
    }
    return out;
}

// A colon counts only when everything before it could be a scheme: "x/y:z" fails at the '/', and
// "/a:b" fails at its first character.
bool has_scheme(std::string_view reference) noexcept {
    const auto colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(reference[0]))) return false;
    return std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    if (has_control_characters(text)) return std::nullopt;
    const auto separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    Url url;
    url.scheme = lower(text.substr(0, separator));
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    const auto rest = text.substr(separator + 3);
    const auto authority_end = rest.find_first_of("/?#");
    auto authority = normalise_authority(url.scheme, rest.substr(0, authority_end));
    if (!authority) return std::nullopt;
    url.authority = std::move(*authority);
    const auto path = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    std::string absolute;
    if (!path.starts_with('/')) absolute += '/';
    absolute += path;
    url.path = normalise_path(absolute);
    return url;
}

std::optional<Url> resolve(const Url& base, std::string_view reference) {
    // Checked here as well, since the relative branches below never reach parse_url.
    if (has_control_characters(reference)) return std::nullopt;
    if (has_scheme(reference)) return parse_url(reference);
    if (reference.starts_with("//")) return parse_url(base.scheme + ":" + std::string{reference});
    Url url{base.scheme, base.authority, {}};
    const std::string_view base_path = std::string_view{base.path}.substr(0, base.path.find('?'));
    // Such a reference names the base itself, so its query is kept too.
    if (reference.empty() || reference.starts_with('#')) {
        url.path = base.path;
    } else if (reference.starts_with('/')) {
        url.path = normalise_path(reference);
    } else if (reference.starts_with('?')) {
        url.path = normalise_path(std::string{base_path} + std::string{reference});
    } else {
        // Everything after the base's last '/' gives way to the reference: "a.ics" against
        // "/dav/tasks/" is "/dav/tasks/a.ics", but against "/dav/tasks" it is "/dav/a.ics".
        const auto directory = base_path.substr(0, base_path.rfind('/') + 1);
        url.path = normalise_path(std::string{directory} + std::string{reference});
    }
    return url;
}

std::optional<Url> parse_typed_address(std::string_view typed) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
    if (typed.empty()) return std::nullopt;
    if (typed.find("://") != std::string_view::npos) return parse_url(typed);
    return parse_url("https://" + std::string{typed});
}

Url as_collection(Url url) {
    // With a query present the slash would land in the query, so such an address is left alone.
    if (url.path.find('?') == std::string::npos && !url.path.ends_with('/')) url.path += '/';
    return url;
}

bool is_direct_member(const Url& collection, const Url& member) {
    if (collection.origin() != member.origin()) return false;
    // The closing '/' keeps "/tasks2/a.ics" from passing as a member of "/tasks".
    const std::string prefix = as_collection(collection).path;
    if (!member.path.starts_with(prefix)) return false;
    const std::string_view rest = std::string_view{member.path}.substr(prefix.size());
    return !rest.empty() && rest.find_first_of("/?") == std::string_view::npos;
}

std::string last_segment(const Url& url) {
    std::string_view path = std::string_view{url.path}.substr(0, url.path.find('?'));
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    path.remove_prefix(path.rfind('/') + 1);
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Decoded only after the segment has been cut out, so an encoded slash ends up in the name
        // instead of dividing it. The root path gives an empty name.
        if (path[i] == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

}  // namespace nabri::sync
