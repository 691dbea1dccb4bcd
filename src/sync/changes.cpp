#include "sync/changes.hpp"

#include <algorithm>
#include <cctype>

namespace nabri::sync {

namespace {

// A server that keeps saying "more" past this many pages is not believed.
constexpr int kMaxReportPages = 1000;
// Hrefs quoted in a skip reason are cut here: they come from the server.
constexpr std::size_t kMaxQuotedHref = 200;

bool ok_status(int status) noexcept { return status == 0 || (status >= 200 && status < 300); }

bool ends_with_ics(const Url& url) {
    const auto name = last_segment(url);
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return tail == ".ics";
}

// An href quoted on a console line: cut short, its control characters
// shown as '?' so that it cannot forge lines of its own.
std::string quoted(const std::string& href) {
    std::string out = href.size() > kMaxQuotedHref ? href.substr(0, kMaxQuotedHref) + "..." : href;
    for (char& c : out) {
        if (has_control_characters(std::string_view{&c, 1})) c = '?';
    }
    return out;
}

// The validator a listing gives a member: its ETag, else its Last-Modified.
std::optional<std::string> validator(const std::optional<std::string>& etag,
                                     const std::optional<std::string>& last_modified) {
    return etag ? etag : last_modified;
}

// Servers say a token is no longer known in several ways: 403 (Nextcloud),
// 409, 412 or 400 naming DAV:valid-sync-token, or 410.
bool invalid_token(const Response& response) {
    if (response.status == 410) return true;
    const int status = response.status;
    return (status == 400 || status == 403 || status == 409 || status == 412) &&
           response.body.find("valid-sync-token") != std::string::npos;
}

// A report the server does not carry out after all.
bool report_unsupported(const Response& response) {
    return response.status == 400 || response.status == 405 || response.status == 501;
}

// A validator goes back to the server in a header: one with control
// characters (a line break from an XML entity) is not taken at all.
std::optional<std::string> header_safe(const std::optional<std::string>& value) {
    if (!value || has_control_characters(*value)) return std::nullopt;
    return value;
}

void take_body(const std::string& href, const std::optional<std::string>& etag,
               const std::optional<std::string>& last_modified, const std::string& body, Changes& into) {
    if (body.size() > kMaxResourceBytes) {
        into.skipped.push_back(Skipped{href, "over 1 MiB"});
        return;
    }
    into.changed.push_back(Fetched{href, header_safe(etag), header_safe(last_modified), body});
}

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
    const auto value = header(headers, name);
    return value ? std::optional<std::string>{*value} : std::nullopt;
}

// One GET's answer, into `into`; the failure when the run cannot go on.
std::optional<Failure> take_get(const Response& response, const std::string& href, Changes& into) {
    if (response.error == TransportError::TooLarge) {
        into.skipped.push_back(Skipped{href, "over 1 MiB"});
    } else if (response.error != TransportError::None || response.status == 401) {
        return failure_of(response);
    } else if (response.status == 404 || response.status == 410) {
        into.removed.push_back(href);
    } else if (response.status < 200 || response.status >= 300) {
        into.skipped.push_back(Skipped{href, "HTTP " + std::to_string(response.status)});
    } else if (response.body.empty()) {
        into.skipped.push_back(Skipped{href, "empty"});
    } else {
        take_body(href, header_value(response.headers, "ETag"), header_value(response.headers, "Last-Modified"),
                  response.body, into);
    }
    return std::nullopt;
}

}  // namespace

ListChanges::ListChanges(const TaskList& list, std::optional<std::string> token,
                         const std::map<std::string, std::string>& known)
    : kind_(list.kind) {
    const auto collection = parse_url(list.url);
    if (!collection) {
        fail(Failure{FailureKind::InvalidAddress, 0, {}, {}, "not an http(s) address"});
        return;
    }
    collection_ = as_collection(*collection);
    for (const auto& [href, value] : known) {
        if (const auto url = resolve(collection_, href)) known_.emplace(url->text(), value);
    }
    if (list.sync_collection) {
        ask_sync_report(token.value_or(""));
    } else {
        ask_listing();
    }
}

void ListChanges::ask_sync_report(const std::string& token) {
    stage_ = Stage::SyncReport;
    report_from_token_ = !token.empty();
    if (!report_from_token_) full_listing_ = true;
    Request request;
    request.method = "REPORT";
    request.url = collection_.text();
    request.headers = {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>" +
        xml_escape(token) +
        "</D:sync-token><D:sync-level>1</D:sync-level>"
        "<D:prop><D:getetag/><D:getlastmodified/></D:prop></D:sync-collection>";
    send(std::move(request));
}

void ListChanges::ask_listing() {
    stage_ = Stage::Listing;
    full_listing_ = true;
    result_.token.reset();
    send(propfind(collection_.text(), "1",
                  "<D:resourcetype/><D:getetag/><D:getlastmodified/><D:getcontenttype/>"));
}

void ListChanges::read(const Response& response) {
    switch (stage_) {
    case Stage::SyncReport: read_sync_report(response); break;
    case Stage::Listing: read_listing(response); break;
    case Stage::Multiget: read_multiget(response); break;
    case Stage::Get: read_get(response); break;
    }
}

std::optional<Url> ListChanges::member(const std::string& href) {
    const auto url = resolve(collection_, href);
    if (url && as_collection(*url) == collection_) return std::nullopt;  // the list itself
    if (!url || !is_direct_member(collection_, *url)) {
        result_.skipped.push_back(Skipped{quoted(href), "outside the list"});
        return std::nullopt;
    }
    return url;
}

void ListChanges::note_listed(const Url& url, const PropStat& item) {
    const auto text = url.text();
    if (full_listing_) listed_.insert(text);
    const auto value = validator(header_safe(item.etag), header_safe(item.last_modified));
    const auto known = known_.find(text);
    // Without a validator nothing says it is unchanged: fetch it.
    if (known != known_.end() && value && known->second == *value) return;
    if (queued_.insert(text).second) to_fetch_.push_back(text);
}

void ListChanges::read_sync_report(const Response& response) {
    if (response.status != 207 || !response.multistatus) {
        if (response.error == TransportError::None && response.status != 401 && response.status != 207) {
            if (report_from_token_ && invalid_token(response)) {
                // The server forgot the token: start afresh with a full report.
                ask_sync_report("");
                return;
            }
            if ((!report_from_token_ || report_unsupported(response)) && report_pages_ == 0) {
                // Offered but not working: list the old way.
                ask_listing();
                return;
            }
        }
        fail(failure_of(response));
        return;
    }
    ++report_pages_;
    bool truncated = false;
    for (const auto& item : response.multistatus->responses) {
        const auto url = resolve(collection_, item.href);
        if (url && as_collection(*url) == collection_) {
            truncated = truncated || item.status == 507;
            continue;
        }
        const auto inside = member(item.href);
        if (!inside || (kind_ == ListKind::WebDavFolder && !ends_with_ics(*inside))) continue;
        if (item.status == 404) {
            const auto text = inside->text();
            if (std::find(result_.removed.begin(), result_.removed.end(), text) == result_.removed.end()) {
                result_.removed.push_back(text);
            }
        } else if (ok_status(item.status) && !item.is_collection) {
            note_listed(*inside, item);
        }
    }
    const auto previous = result_.token;
    result_.token = response.multistatus->sync_token;
    if (truncated && result_.token && result_.token != previous && !result_.token->empty() &&
        report_pages_ < kMaxReportPages) {
        const std::string token = *result_.token;
        const bool full = full_listing_;
        ask_sync_report(token);
        full_listing_ = full;  // the next page continues this listing
        return;
    }
    fetch_next();
}

void ListChanges::read_listing(const Response& response) {
    if (response.status != 207 || !response.multistatus) {
        fail(failure_of(response));
        return;
    }
    for (const auto& item : response.multistatus->responses) {
        if (!ok_status(item.status) || item.is_collection) continue;
        const auto inside = member(item.href);
        if (!inside || (kind_ == ListKind::WebDavFolder && !ends_with_ics(*inside))) continue;
        note_listed(*inside, item);
    }
    fetch_next();
}

void ListChanges::fetch_next() {
    if (fetched_up_to_ >= to_fetch_.size()) {
        if (full_listing_) {
            for (const auto& [href, value] : known_) {
                if (listed_.count(href) == 0 &&
                    std::find(result_.removed.begin(), result_.removed.end(), href) == result_.removed.end()) {
                    result_.removed.push_back(href);
                }
            }
        }
        finish();
        return;
    }
    if (kind_ == ListKind::WebDavFolder) {
        stage_ = Stage::Get;
        Request request;
        request.method = "GET";
        request.url = to_fetch_[fetched_up_to_++];
        send(std::move(request));
        return;
    }
    stage_ = Stage::Multiget;
    const auto end = std::min(to_fetch_.size(), fetched_up_to_ + kMultigetBatch);
    batch_.assign(to_fetch_.begin() + static_cast<std::ptrdiff_t>(fetched_up_to_),
                  to_fetch_.begin() + static_cast<std::ptrdiff_t>(end));
    fetched_up_to_ = end;
    Request request;
    request.method = "REPORT";
    request.url = collection_.text();
    request.headers = {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
        "<D:prop><D:getetag/><D:getlastmodified/><C:calendar-data/></D:prop>";
    for (const auto& href : batch_) {
        request.body += "<D:href>" + xml_escape(parse_url(href)->path) + "</D:href>";
    }
    request.body += "</C:calendar-multiget>";
    send(std::move(request));
}

void ListChanges::read_multiget(const Response& response) {
    if (response.status != 207 || !response.multistatus) {
        fail(failure_of(response));
        return;
    }
    std::set<std::string> waiting(batch_.begin(), batch_.end());
    for (const auto& item : response.multistatus->responses) {
        const auto url = resolve(collection_, item.href);
        // Only what was asked is taken: anything else the server adds is not believed.
        if (!url || waiting.erase(url->text()) == 0) continue;
        if (item.status == 404) {
            result_.removed.push_back(url->text());
        } else if (!ok_status(item.status)) {
            result_.skipped.push_back(Skipped{url->text(), "HTTP " + std::to_string(item.status)});
        } else if (!item.calendar_data || item.calendar_data->empty()) {
            result_.skipped.push_back(Skipped{url->text(), "no calendar data"});
        } else {
            take_body(url->text(), item.etag, item.last_modified, *item.calendar_data, result_);
        }
    }
    for (const auto& href : batch_) {
        if (waiting.count(href) != 0) result_.skipped.push_back(Skipped{href, "not in the server's answer"});
    }
    fetch_next();
}

void ListChanges::read_get(const Response& response) {
    if (auto failure = take_get(response, in_flight().url, result_)) {
        fail(std::move(*failure));
        return;
    }
    fetch_next();
}

Fetch::Fetch(const std::string& url) {
    const auto target = parse_url(url);
    if (!target) {
        fail(Failure{FailureKind::InvalidAddress, 0, {}, {}, "not an http(s) address"});
        return;
    }
    Request request;
    request.method = "GET";
    request.url = target->text();
    send(std::move(request));
}

void Fetch::read(const Response& response) {
    if (auto failure = take_get(response, in_flight().url, result_)) {
        fail(std::move(*failure));
        return;
    }
    finish();
}

}  // namespace nabri::sync
