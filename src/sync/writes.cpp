#include "sync/writes.hpp"

#include <variant>

#include "sync/url.hpp"

namespace nabri::sync {

namespace {

constexpr std::size_t kMaxDetail = 200;

// The precondition header that makes a write lose rather than overwrite.
// A validator that came with a line break in it would add headers of the
// server's choosing: it counts as no validator.
std::optional<std::pair<std::string, std::string>> condition(const std::optional<Seen>& seen) {
    if (!seen) return std::pair<std::string, std::string>{"If-None-Match", "*"};
    const bool usable_etag = seen->etag && !has_control_characters(*seen->etag);
    const bool usable_date = seen->last_modified && !has_control_characters(*seen->last_modified);
    // If-Match compares strongly (RFC 9110): a weak ETag never matches, so
    // the write would fail however often it is tried. Apache gives one for a
    // file changed within the current second; its date still serves.
    const bool weak = usable_etag && seen->etag->starts_with("W/");
    if (usable_etag && !(weak && usable_date)) return std::pair<std::string, std::string>{"If-Match", *seen->etag};
    if (usable_date) return std::pair<std::string, std::string>{"If-Unmodified-Since", *seen->last_modified};
    return std::nullopt;
}

std::string first_line(const std::string& body) {
    std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    const auto end = body.find_first_of("\r\n", start);
    return body.substr(start, std::min(end == std::string::npos ? body.size() - start : end - start, kMaxDetail));
}

// How a write's answer reads, for a PUT or a DELETE; `failure` is set
// when the conversation failed.
Written written(const Response& response, bool deleting, bool had_etag, std::optional<Failure>& failure) {
    Written result;
    result.status = response.status;
    if (response.error != TransportError::None || response.status == 401) {
        failure = failure_of(response);
        return result;
    }
    const int status = response.status;
    if (status >= 200 && status < 300) {
        result.outcome = WriteOutcome::Written;
        if (const auto etag = header(response.headers, "ETag")) result.etag = std::string{*etag};
        if (const auto modified = header(response.headers, "Last-Modified")) result.last_modified = std::string{*modified};
    } else if (status == 412) {
        result.outcome = WriteOutcome::Conflict;
    } else if (status == 404 && deleting) {
        result.outcome = WriteOutcome::Gone;
    } else if (status == 404 && had_etag) {
        // Deleted by someone meanwhile: a conflict for the merge to settle.
        result.outcome = WriteOutcome::Conflict;
    } else if (status == 400 || status == 403 || status == 409 || status == 413 || status == 415 || status == 422) {
        result.outcome = WriteOutcome::Rejected;
        result.detail = first_line(response.body);
    } else {
        failure = failure_of(response);
    }
    return result;
}

Failure no_conditional_writes() {
    Failure failure;
    failure.kind = FailureKind::NoConditionalWrites;
    failure.detail = "the server gives neither ETag nor Last-Modified";
    return failure;
}

std::optional<std::string> normal_url(const std::string& url) {
    const auto parsed = parse_url(url);
    if (!parsed) return std::nullopt;
    return parsed->text();
}

// A write of `method` to `url` on condition of what was last seen, or why
// none can be made.
std::variant<Request, Failure> conditional(const char* method, const std::string& url,
                                           const std::optional<Seen>& seen) {
    const auto target = normal_url(url);
    if (!target) return Failure{FailureKind::InvalidAddress, 0, {}, {}, "not an http(s) address"};
    const auto precondition = condition(seen);
    if (!precondition) return no_conditional_writes();
    Request request;
    request.method = method;
    request.url = *target;
    request.headers = {*precondition};
    return request;
}

}  // namespace

Put::Put(const std::string& url, std::string body, const std::optional<Seen>& seen) {
    auto made = conditional("PUT", url, seen);
    if (auto* failure = std::get_if<Failure>(&made)) {
        fail(std::move(*failure));
        return;
    }
    Request& request = std::get<Request>(made);
    request.headers.emplace_back("Content-Type", "text/calendar; charset=utf-8");
    request.body = std::move(body);
    send(std::move(request));
}

void Put::read(const Response& response) {
    std::optional<Failure> failure;
    const bool had_etag = !header(in_flight().headers, "If-None-Match");
    result_ = written(response, false, had_etag, failure);
    if (failure) {
        fail(std::move(*failure));
    } else {
        finish();
    }
}

Delete::Delete(const std::string& url, const Seen& seen) {
    auto made = conditional("DELETE", url, seen);
    if (auto* failure = std::get_if<Failure>(&made)) {
        fail(std::move(*failure));
        return;
    }
    send(std::move(std::get<Request>(made)));
}

void Delete::read(const Response& response) {
    std::optional<Failure> failure;
    result_ = written(response, true, true, failure);
    if (failure) {
        fail(std::move(*failure));
    } else {
        finish();
    }
}

}  // namespace nabri::sync
