#include "sync/protocol.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace nabri::sync {

namespace {

// Retry-After as a date with no Date header to count from: a minute.
constexpr std::chrono::seconds kUndatedRetryAfter{60};

std::string_view trimmed(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool all_digits(std::string_view text) noexcept {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> number(std::string_view text) noexcept {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<unsigned> month_number(std::string_view token) noexcept {
    static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() != 3) return std::nullopt;
    for (unsigned i = 0; i < kMonths.size(); ++i) {
        if (std::equal(token.begin(), token.end(), kMonths[i].begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == '-') {
            if (i > start) tokens.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    std::optional<int> day;
    std::optional<int> year;
    std::optional<unsigned> month;
    std::optional<std::chrono::seconds> time;
    for (const auto token : tokens) {
        if (token.find(':') != std::string_view::npos) {
            if (token.size() != 8 || token[2] != ':' || token[5] != ':') return std::nullopt;
            const auto h = number(token.substr(0, 2));
            const auto m = number(token.substr(3, 2));
            const auto s = number(token.substr(6, 2));
            if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
            time = std::chrono::hours{*h} + std::chrono::minutes{*m} + std::chrono::seconds{*s};
        } else if (all_digits(token)) {
            const auto value = number(token);
            if (!value) return std::nullopt;
            if (!day && token.size() <= 2) {
                day = *value;
            } else if (token.size() == 4) {
                year = *value;
            } else if (token.size() == 2) {
                year = *value < 70 ? 2000 + *value : 1900 + *value;  // RFC 850's two-digit years
            } else {
                return std::nullopt;
            }
        } else if (const auto m = month_number(token)) {
            month = *m;
        }
        // Weekday names and "GMT" say nothing more.
    }
    if (!day || !year || !month || !time) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{*month},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_seconds{std::chrono::sys_days{date}} + *time;
}

std::optional<std::chrono::seconds> retry_after(const Response& response) {
    const auto value = header(response.headers, "Retry-After");
    if (!value) return std::nullopt;
    const auto text = trimmed(*value);
    std::chrono::seconds wait{};
    if (all_digits(text)) {
        // Digits past what an int holds are a very long wait, not an error.
        const auto seconds = number(text);
        wait = seconds ? std::chrono::seconds{*seconds} : kMaxRetryAfter;
    } else {
        const auto until = parse_http_date(text);
        if (!until) return std::nullopt;
        const auto date = header(response.headers, "Date");
        const auto now = date ? parse_http_date(trimmed(*date)) : std::nullopt;
        wait = now ? std::max(*until - *now, std::chrono::seconds{0}) : kUndatedRetryAfter;
    }
    return std::min(wait, kMaxRetryAfter);
}

std::chrono::seconds backoff_delay(int failures_in_a_row) {
    constexpr std::chrono::seconds kLongest{300};
    if (failures_in_a_row <= 0) return std::chrono::seconds{0};
    if (failures_in_a_row > 9) return kLongest;  // 2^9 s is already past it
    return std::min(std::chrono::seconds{1LL << (failures_in_a_row - 1)}, kLongest);
}

Failure failure_of(const Response& response) {
    Failure failure;
    failure.detail = response.detail;
    switch (response.error) {
    case TransportError::Unreachable: failure.kind = FailureKind::Unreachable; return failure;
    case TransportError::Untrusted:
        failure.kind = FailureKind::Untrusted;
        failure.fingerprint = response.certificate_fingerprint;
        return failure;
    case TransportError::TlsFailed: failure.kind = FailureKind::TlsFailed; return failure;
    case TransportError::BadRedirect: failure.kind = FailureKind::BadRedirect; return failure;
    case TransportError::TooLarge:
    case TransportError::MalformedXml: failure.kind = FailureKind::Malformed; return failure;
    case TransportError::None: break;
    }
    failure.status = response.status;
    if (response.status == 401) {
        failure.kind = FailureKind::Unauthorized;
    } else if (response.status == 207 && !response.multistatus) {
        failure.kind = FailureKind::Malformed;
        if (failure.detail.empty()) failure.detail = "207 without a readable multistatus";
    } else {
        failure.kind = FailureKind::Refused;
        if (failure.detail.empty()) failure.detail = "HTTP " + std::to_string(response.status);
    }
    return failure;
}

bool has_control_characters(std::string_view text) noexcept {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

Step Conversation::next() noexcept {
    try {
        if (done_) return Done{};
        if (wait_) {
            const Wait wait{*wait_};
            wait_.reset();
            return wait;
        }
        if (!pending_) {
            fail(Failure{FailureKind::Malformed, 0, {}, {}, "nothing to send"});
            return Done{};
        }
        awaiting_ = true;
        return Send{request_};
    } catch (...) {
        fail(Failure{FailureKind::Malformed, 0, {}, {}, "out of memory"});
        return Done{};
    }
}

void Conversation::take(const Response& response) noexcept {
    if (done_ || !awaiting_) return;  // an answer to nothing asked
    awaiting_ = false;
    pending_ = false;
    try {
        if (response.error == TransportError::None && (response.status == 429 || response.status == 503)) {
            if (const auto wait = retry_after(response)) {
                if (*wait > kMaxRetryWait || retries_ >= kMaxRetries) {
                    Failure failure = failure_of(response);
                    failure.retry_after = *wait;
                    fail(std::move(failure));
                    return;
                }
                ++retries_;
                wait_ = *wait;
                pending_ = true;
                return;
            }
        }
        read(response);
        if (!done_ && !pending_) fail(Failure{FailureKind::Malformed, response.status, {}, {}, "answer not understood"});
    } catch (...) {
        fail(Failure{FailureKind::Malformed, response.status, {}, {}, "answer not understood"});
    }
}

void Conversation::send(Request request) {
    request_ = std::move(request);
    pending_ = true;
    awaiting_ = false;
    retries_ = 0;
    wait_.reset();
}

void Conversation::fail(Failure failure) noexcept {
    failure_ = std::move(failure);
    done_ = true;
}

}  // namespace nabri::sync
