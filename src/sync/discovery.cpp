#include "sync/discovery.hpp"

#include <algorithm>

namespace nabri::sync {

namespace {

constexpr std::string_view kAddressProps =
    "<D:resourcetype/><D:displayname/><D:getetag/><D:current-user-principal/><D:supported-report-set/>"
    "<C:supported-calendar-component-set/><C:calendar-home-set/>";
constexpr std::string_view kListingProps =
    "<D:resourcetype/><D:displayname/><D:supported-report-set/><C:supported-calendar-component-set/>";

bool ok_status(int status) noexcept { return status == 0 || (status >= 200 && status < 300); }

// An empty component set means the calendar takes every kind.
bool holds_tasks(const PropStat& item) {
    return item.components.empty() ||
           std::find(item.components.begin(), item.components.end(), "VTODO") != item.components.end();
}

std::string format_uuid(const Uuid& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[id.bytes[i] >> 4];
        out += kHex[id.bytes[i] & 0xf];
    }
    return out;
}

std::string list_name(const PropStat& item, const Url& url) {
    if (item.display_name && !item.display_name->empty()) return *item.display_name;
    const auto segment = last_segment(url);
    return segment.empty() ? url.authority : segment;
}

Failure failed(FailureKind kind, std::string detail, int status = 0) {
    Failure failure;
    failure.kind = kind;
    failure.status = status;
    failure.detail = std::move(detail);
    return failure;
}

}  // namespace

Request propfind(const std::string& url, std::string_view depth, std::string_view props) {
    Request request;
    request.method = "PROPFIND";
    request.url = url;
    request.headers = {{"Depth", std::string{depth}}, {"Content-Type", "application/xml; charset=utf-8"}};
    request.body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>";
    request.body += props;
    request.body += "</D:prop></D:propfind>";
    return request;
}

const PropStat* response_for(const Multistatus& multistatus, const Url& url) {
    const Url collection = as_collection(url);
    for (const auto& item : multistatus.responses) {
        const auto named = resolve(url, item.href);
        if (named && (*named == url || as_collection(*named) == collection)) return &item;
    }
    return multistatus.responses.size() == 1 ? &multistatus.responses.front() : nullptr;
}

Discovery::Discovery(std::string_view typed_address) {
    const auto address = parse_typed_address(typed_address);
    if (!address) {
        fail(failed(FailureKind::InvalidAddress, "not an http(s) address"));
        return;
    }
    address_ = *address;
    asked_ = address_;
    send(propfind(address_.text(), "0", kAddressProps));
}

void Discovery::read(const Response& response) {
    switch (stage_) {
    case Stage::Address: read_address(response); break;
    case Stage::WellKnown: read_well_known(response); break;
    case Stage::Principal: read_principal(response); break;
    case Stage::Home: read_home(response); break;
    case Stage::AddressListing: read_address_listing(response); break;
    }
}

std::optional<Url> Discovery::on_origin(const std::optional<std::string>& href, const Url& base) const {
    if (!href) return std::nullopt;
    auto url = resolve(base, *href);
    if (!url || url->origin() != address_.origin()) return std::nullopt;
    return url;
}

void Discovery::read_address(const Response& response) {
    // No answer, or wrong credentials, end it here; any other status only
    // says the address itself is not the place.
    if (response.error != TransportError::None || response.status == 401) {
        fail(failure_of(response));
        return;
    }
    address_status_ = response.status;
    const PropStat* item = response.multistatus ? response_for(*response.multistatus, address_) : nullptr;
    if (response.status != 207 || !item || !ok_status(item->status)) {
        go_well_known();
        return;
    }
    if (const auto named = on_origin(item->href, address_)) address_ = *named;
    address_is_dav_ = true;
    address_is_collection_ = item->is_collection || item->is_calendar;
    address_is_calendar_ = item->is_calendar;
    address_sync_ = item->supports_sync_collection;
    address_name_ = list_name(*item, address_);
    const auto home = on_origin(item->calendar_home_set, address_);
    address_named_home_ = home.has_value();
    if (item->is_calendar && holds_tasks(*item)) {
        result_.lists.push_back(
            TaskList{as_collection(address_).text(), address_name_, ListKind::CalDav, address_sync_});
        if (home) result_.calendar_home = as_collection(*home).text();
        finish();
    } else if (home) {
        go_home(*home);
    } else if (const auto principal = on_origin(item->current_user_principal, address_)) {
        go_principal(*principal);
    } else {
        go_well_known();
    }
}

void Discovery::go_well_known() {
    stage_ = Stage::WellKnown;
    asked_ = *resolve(address_, "/.well-known/caldav");
    send(propfind(asked_.text(), "0", "<D:current-user-principal/>"));
}

void Discovery::read_well_known(const Response& response) {
    // Untrusted or unreachable here is the same server as the address: say so.
    if (response.status == 401 || response.error == TransportError::Unreachable ||
        response.error == TransportError::Untrusted || response.error == TransportError::TlsFailed) {
        fail(failure_of(response));
        return;
    }
    const PropStat* item = response.multistatus && response.status == 207 && !response.multistatus->responses.empty()
                               ? &response.multistatus->responses.front()
                               : nullptr;
    if (item && ok_status(item->status)) {
        if (const auto principal = on_origin(item->current_user_principal, asked_)) {
            go_principal(*principal);
            return;
        }
    }
    fall_back();
}

void Discovery::go_principal(const Url& principal) {
    stage_ = Stage::Principal;
    principal_ = principal;
    asked_ = principal;
    send(propfind(principal.text(), "0", "<C:calendar-home-set/>"));
}

void Discovery::read_principal(const Response& response) {
    if (response.error != TransportError::None || response.status == 401) {
        fail(failure_of(response));
        return;
    }
    const PropStat* item = response.multistatus && response.status == 207 ? response_for(*response.multistatus, asked_) : nullptr;
    if (item && ok_status(item->status)) {
        if (const auto home = on_origin(item->calendar_home_set, asked_)) {
            go_home(*home);
            return;
        }
    }
    fall_back();
}

void Discovery::go_home(const Url& home) {
    stage_ = Stage::Home;
    asked_ = as_collection(home);
    send(propfind(asked_.text(), "1", kListingProps));
}

std::vector<TaskList> Discovery::task_calendars(const Multistatus& listing, const Url& base, const Url& parent) const {
    std::vector<TaskList> lists;
    for (const auto& item : listing.responses) {
        if (!ok_status(item.status) || !item.is_calendar || !holds_tasks(item)) continue;
        const auto url = on_origin(item.href, base);
        if (!url || as_collection(*url) == as_collection(parent)) continue;
        const auto text = as_collection(*url).text();
        if (std::any_of(lists.begin(), lists.end(), [&](const TaskList& list) { return list.url == text; })) continue;
        lists.push_back(TaskList{text, list_name(item, *url), ListKind::CalDav, item.supports_sync_collection});
    }
    return lists;
}

void Discovery::read_home(const Response& response) {
    if (response.status != 207 || !response.multistatus) {
        fail(failure_of(response));
        return;
    }
    result_.lists = task_calendars(*response.multistatus, asked_, asked_);
    result_.calendar_home = asked_.text();
    // A plain folder the person typed, found on a server whose every folder
    // names the user's principal (Nextcloud Files): offered beside the
    // calendars, unless it is the way to them (the server's root, the home).
    const Url folder = as_collection(address_);
    const bool leads_to_home = asked_.path.starts_with(folder.path);
    if (address_is_collection_ && !address_is_calendar_ && !address_named_home_ && !leads_to_home &&
        folder != as_collection(principal_)) {
        result_.lists.push_back(TaskList{folder.text(), address_name_, ListKind::WebDavFolder, address_sync_});
    }
    finish();
}

void Discovery::fall_back() {
    if (address_is_calendar_) {
        // A calendar without tasks, and no home to look in for others.
        finish();
    } else if (address_is_collection_) {
        // A folder; a calendar home without principals also looks like one,
        // so look inside for calendars before taking it as a folder.
        stage_ = Stage::AddressListing;
        asked_ = as_collection(address_);
        send(propfind(asked_.text(), "1", kListingProps));
    } else if (address_is_dav_) {
        fail(failed(FailureKind::NotDav, "the address is a file, not a folder"));
    } else {
        // A web server that knows no PROPFIND says so with these; any other
        // status is the server refusing this address.
        const int status = address_status_;
        const bool not_dav = (status >= 200 && status < 300) || status == 400 || status == 405 || status == 501;
        if (not_dav) {
            fail(failed(FailureKind::NotDav, "HTTP " + std::to_string(status) + " to PROPFIND"));
        } else {
            fail(failed(FailureKind::Refused, "HTTP " + std::to_string(status), status));
        }
    }
}

void Discovery::read_address_listing(const Response& response) {
    if (response.error != TransportError::None || response.status == 401) {
        fail(failure_of(response));
        return;
    }
    if (response.status == 207 && response.multistatus) {
        result_.lists = task_calendars(*response.multistatus, asked_, asked_);
        if (!result_.lists.empty()) {
            result_.calendar_home = asked_.text();
            finish();
            return;
        }
    }
    result_.lists = {TaskList{asked_.text(), address_name_, ListKind::WebDavFolder, address_sync_}};
    finish();
}

MakeCalendar::MakeCalendar(std::string_view calendar_home, const Uuid& id, std::string display_name) {
    const auto home = parse_url(calendar_home);
    if (!home) {
        fail(failed(FailureKind::InvalidAddress, "not an http(s) address"));
        return;
    }
    result_.url = resolve(as_collection(*home), format_uuid(id) + "/")->text();
    result_.name = std::move(display_name);
    result_.kind = ListKind::CalDav;
    Request request;
    request.method = "MKCALENDAR";
    request.url = result_.url;
    request.headers = {{"Content-Type", "application/xml; charset=utf-8"}};
    request.body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>"
        "<D:displayname>" +
        xml_escape(result_.name) +
        "</D:displayname>"
        "<C:supported-calendar-component-set><C:comp name=\"VTODO\"/></C:supported-calendar-component-set>"
        "</D:prop></D:set></C:mkcalendar>";
    send(std::move(request));
}

void MakeCalendar::read(const Response& response) {
    if (!made_) {
        if (response.error != TransportError::None || response.status < 200 || response.status >= 300) {
            fail(failure_of(response));
            return;
        }
        made_ = true;
        send(propfind(result_.url, "0", "<D:supported-report-set/>"));
        return;
    }
    // The list is made either way; only whether it offers sync-collection
    // was still open, and without an answer it is taken as not.
    const PropStat* item = response.multistatus && response.status == 207
                               ? response_for(*response.multistatus, *parse_url(result_.url))
                               : nullptr;
    result_.sync_collection = item && item->supports_sync_collection;
    finish();
}

}  // namespace nabri::sync
