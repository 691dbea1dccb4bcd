#pragma once

// Addresses as sync compares them. A server names the same resource as a
// path, a relative reference or a full URL, with or without percent-encoding
// of plain characters; everything is brought to one normal form before it is
// compared or sent.

#include <optional>
#include <string>
#include <string_view>

namespace nabri::sync {

struct Url {
    std::string scheme;     // "http" or "https", lower-case
    std::string authority;  // host[:port], host lower-case, default port dropped, no user info
    std::string path;       // starts with '/', percent-encoded, dot segments removed

    std::string origin() const { return scheme + "://" + authority; }
    std::string text() const { return origin() + path; }
    friend bool operator==(const Url&, const Url&) = default;
};

// An absolute http(s) URL in normal form; nullopt for anything else (another
// scheme, no host, a bad port, control characters). User info is dropped:
// credentials never travel inside an address.
std::optional<Url> parse_url(std::string_view text);

// `reference` (a full URL, an absolute path or a relative path, as found in
// an href) resolved against `base`, in normal form.
std::optional<Url> resolve(const Url& base, std::string_view reference);

// The address a person typed, made absolute: surrounding blanks trimmed and
// https:// put in front when no scheme is given. http:// stays as typed.
std::optional<Url> parse_typed_address(std::string_view typed);

// A collection's address ends with '/', so that its members are the paths
// below it.
Url as_collection(Url url);

// Whether `member` is a resource directly inside `collection` (same origin,
// one path segment below it, not the collection itself).
bool is_direct_member(const Url& collection, const Url& member);

// The last path segment, percent-decoded (a collection's trailing '/' ignored).
std::string last_segment(const Url& url);

}  // namespace nabri::sync
