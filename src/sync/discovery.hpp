#pragma once

// Finding the task lists behind the address a person typed, and making a
// new one.

#include "sync/list_kind.hpp"
#include "sync/protocol.hpp"
#include "sync/url.hpp"

#include "core/uuid.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace nabri::sync {

struct TaskList {
    std::string url{};  // absolute, normal form, ends with '/'
    std::string name{};
    ListKind kind = ListKind::CalDav;
    bool sync_collection = false;  // the server offers the sync-collection report here

    friend bool operator==(const TaskList&, const TaskList&) = default;
};

struct Discovered {
    std::vector<TaskList> lists{};  // may be empty: a CalDAV account with no task list yet
    // Where a new list can be made; absent for a folder or a lone list.
    std::optional<std::string> calendar_home{};

    friend bool operator==(const Discovered&, const Discovered&) = default;
};

// The address itself first (a task list, a folder, a principal); then
// /.well-known/caldav on its origin, the current user's principal, the
// calendar home and its collections with VTODO.
class Discovery final : public Conversation {
public:
    // An address without a scheme is taken as https://; http:// stays.
    explicit Discovery(std::string_view typed_address);
    // Once done() without failure().
    const Discovered& result() const noexcept { return result_; }

private:
    enum class Stage : std::uint8_t { Address, WellKnown, Principal, Home, AddressListing };
    void read(const Response& response) override;
    void read_address(const Response& response);
    void read_well_known(const Response& response);
    void read_principal(const Response& response);
    void read_home(const Response& response);
    void read_address_listing(const Response& response);
    void go_well_known();
    void go_principal(const Url& principal);
    void go_home(const Url& home);
    void fall_back();
    // Same origin as the address, or nothing: credentials stay on their origin.
    std::optional<Url> on_origin(const std::optional<std::string>& href, const Url& base) const;
    std::vector<TaskList> task_calendars(const Multistatus& listing, const Url& base, const Url& parent) const;

    Stage stage_ = Stage::Address;
    Url address_;
    Url asked_;  // the URL of the request in flight
    // What the address itself said.
    int address_status_ = 0;
    bool address_is_dav_ = false;
    bool address_is_collection_ = false;
    bool address_is_calendar_ = false;
    bool address_sync_ = false;
    bool address_named_home_ = false;  // a principal: it named the calendar home itself
    Url principal_{};
    std::string address_name_{};
    Discovered result_{};
};

// MKCALENDAR of a task list, VTODO only, named `display_name`, under the
// calendar home at <home>/<id>/; then a look at what it offers.
class MakeCalendar final : public Conversation {
public:
    MakeCalendar(std::string_view calendar_home, const Uuid& id, std::string display_name = "Nabri待办");
    // Once done() without failure().
    const TaskList& result() const noexcept { return result_; }

private:
    void read(const Response& response) override;
    bool made_ = false;
    TaskList result_;
};

// PROPFIND request with the given <prop> children (already spelled with the
// D: and C: prefixes).
Request propfind(const std::string& url, std::string_view depth, std::string_view props);

// The <response> of a multistatus that speaks of `url`; the only one when
// just one came (a server may name it after a redirect).
const PropStat* response_for(const Multistatus& multistatus, const Url& url);

}  // namespace nabri::sync
