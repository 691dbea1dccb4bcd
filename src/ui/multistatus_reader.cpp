/*
 * Reads a WebDAV multistatus answer as a stream and turns it into one entry for each href. A stack
 * holds the role of every open element, and an element's role follows from its parent's role and
 * its name, so the same name can mean different things in different places. Values collect in the
 * current propstat, which is folded into its response when it closes; a closing response adds its
 * entries to the result. The result is handed over only after the whole document has been read
 * without error, so a caller gets everything or an error text, never a part.
 */
#include "multistatus_reader.hpp"

#include <QXmlStreamReader>

#include <vector>

namespace nabri {

namespace {

// Elements are matched by namespace URI, not by prefix: <d:href> and <D:href> are the same once
// the prefix is bound to this URI.
constexpr QStringView kDav = u"DAV:";
constexpr QStringView kCalDav = u"urn:ietf:params:xml:ns:caldav";

// What an element means where it stands. Anything not listed, or standing
// where sync does not look, is Other, and so is everything inside it.
enum class Role {
    Other,
    Multistatus,
    Response,
    Propstat,
    Prop,
    ResourceType,
    ComponentSet,
    Principal,
    HomeSet,
    // Given to the set and to everything below it, unlike the other containers.
    ReportSet,
    // Elements whose text is kept.
    TopSyncToken,
    ResponseHref,
    ResponseStatus,
    PropstatStatus,
    ETag,
    LastModified,
    DisplayName,
    ContentType,
    CalendarData,
    // The token as a property of one resource; TopSyncToken is the one standing directly under the
    // root.
    SyncToken,
    PrincipalHref,
    HomeSetHref,
};

bool is_dav(const QXmlStreamReader& xml, QStringView name) {
    return xml.namespaceUri() == kDav && xml.name() == name;
}
bool is_caldav(const QXmlStreamReader& xml, QStringView name) {
    return xml.namespaceUri() == kCalDav && xml.name() == name;
}

// Applies to direct children of a prop only. Unlisted properties become Other and are skipped with
// all they contain.
Role role_of_property(const QXmlStreamReader& xml) {
    if (is_dav(xml, u"getetag")) return Role::ETag;
    if (is_dav(xml, u"getlastmodified")) return Role::LastModified;
    if (is_dav(xml, u"displayname")) return Role::DisplayName;
    if (is_dav(xml, u"getcontenttype")) return Role::ContentType;
    if (is_dav(xml, u"resourcetype")) return Role::ResourceType;
    if (is_dav(xml, u"current-user-principal")) return Role::Principal;
    if (is_dav(xml, u"sync-token")) return Role::SyncToken;
    if (is_dav(xml, u"supported-report-set")) return Role::ReportSet;
    if (is_caldav(xml, u"supported-calendar-component-set")) return Role::ComponentSet;
    if (is_caldav(xml, u"calendar-home-set")) return Role::HomeSet;
    if (is_caldav(xml, u"calendar-data")) return Role::CalendarData;
    return Role::Other;
}

// Decides by parent first, so a status under a response and one under a propstat get different
// roles, and an href inside an unknown element is not taken for a response's address.
Role role_in(Role parent, const QXmlStreamReader& xml) {
    switch (parent) {
    case Role::Multistatus:
        if (is_dav(xml, u"response")) return Role::Response;
        if (is_dav(xml, u"sync-token")) return Role::TopSyncToken;
        return Role::Other;
    case Role::Response:
        if (is_dav(xml, u"href")) return Role::ResponseHref;
        if (is_dav(xml, u"status")) return Role::ResponseStatus;
        if (is_dav(xml, u"propstat")) return Role::Propstat;
        return Role::Other;
    case Role::Propstat:
        if (is_dav(xml, u"prop")) return Role::Prop;
        if (is_dav(xml, u"status")) return Role::PropstatStatus;
        return Role::Other;
    case Role::Prop:
        return role_of_property(xml);
    case Role::Principal:
        return is_dav(xml, u"href") ? Role::PrincipalHref : Role::Other;
    case Role::HomeSet:
        return is_dav(xml, u"href") ? Role::HomeSetHref : Role::Other;
    case Role::ReportSet:
        // supported-report / report / sync-collection: the levels between
        // carry nothing, so any depth below the set counts.
        return Role::ReportSet;
    // Besides Other and the text roles, this covers children of ResourceType and ComponentSet.
    // Those need no role, since start_element reads them by name while their parent is on top of
    // the stack.
    default:
        return Role::Other;
    }
}

// Depends on the order of the enum: roles that keep text stand from TopSyncToken onwards. A
// container added after that point would clear and gather text by mistake.
bool keeps_text(Role role) { return role >= Role::TopSyncToken; }

// "HTTP/1.1 404 Not Found" -> 404; 0 when it does not read as a status line.
int status_code(const QString& line) {
    const auto parts = QStringView{line}.trimmed().split(u' ', Qt::SkipEmptyParts);
    // The count is tested first, as parts[1] exists only with two parts. "HTTP/1.1 200" without a
    // reason phrase is accepted, while "HTTP/1.1 2000 OK" gives 0.
    if (parts.size() < 2 || !parts[0].startsWith(u"HTTP/") || parts[1].size() != 3) return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    // The range still matters after the length test: "+20" has three characters and reads as 20,
    // which is turned down here.
    return ok && code >= 100 && code <= 599 ? code : 0;
}

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

// Fields a 200 propstat brings into its response.
void take_fields(sync::PropStat& into, sync::PropStat&& from) {
    // Only a value that is present overwrites, so a response with several 200 propstats gathers
    // the fields of all of them, and the later one wins where both name the same property.
    auto take = [](auto& target, auto& source) {
        if (source) target = std::move(source);
    };
    take(into.etag, from.etag);
    take(into.last_modified, from.last_modified);
    take(into.display_name, from.display_name);
    take(into.content_type, from.content_type);
    take(into.current_user_principal, from.current_user_principal);
    take(into.calendar_home_set, from.calendar_home_set);
    take(into.calendar_data, from.calendar_data);
    take(into.sync_token, from.sync_token);
    // Flags can only be switched on by a merge; a later propstat without the property does not
    // take them back.
    into.is_collection = into.is_collection || from.is_collection;
    into.is_calendar = into.is_calendar || from.is_calendar;
    into.supports_sync_collection = into.supports_sync_collection || from.supports_sync_collection;
    // The list is replaced as a whole, not added to, and an empty one leaves the earlier list.
    if (!from.components.empty()) into.components = std::move(from.components);
}

// Good for one read: the result is moved out at the end, and the stack and the partial values are
// not reset.
class Reader {
public:
    // Takes a copy of the bytes, so the caller's buffer need not outlive the reader.
    explicit Reader(QByteArrayView body) : xml_(body.toByteArray()) {}

    MultistatusReading read() {
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::DTD:
                // Refused before any declaration in it takes effect: no
                // entity is ever expanded, internal or external.
                return refuse("a document type declaration");
            case QXmlStreamReader::EntityReference:
                return refuse("an unresolved entity reference");
            case QXmlStreamReader::StartElement:
                // On false the error is already in result_, so it is returned as it stands.
                if (!start_element()) return std::move(result_);
                break;
            case QXmlStreamReader::EndElement:
                end_element();
                break;
            case QXmlStreamReader::Characters:
                // Text may arrive in several pieces, for example around a CDATA section, so it is
                // appended. Text inside a child of a text element is left out, because that
                // child's role is on top of the stack.
                if (!stack_.empty() && keeps_text(stack_.back())) text_ += xml_.text();
                break;
            default:
                break;
            }
        }
        // A parse error also ends the loop, so it is looked for afterwards. A document cut off in
        // the middle counts as one, and the responses read until then are discarded.
        if (xml_.hasError()) return refuse(xml_.errorString().toStdString());
        if (!seen_root_) return refuse("an empty document");
        result_.multistatus = std::move(multistatus_);
        return std::move(result_);
    }

private:
    void fail(std::string why) {
        result_.multistatus.reset();
        result_.error = "not a readable multistatus: " + std::move(why) + " (line " +
                        std::to_string(xml_.lineNumber()) + ")";
    }
    MultistatusReading refuse(std::string why) {
        fail(std::move(why));
        return std::move(result_);
    }

    bool start_element() {
        // Tested before the push, so exactly kMaxMultistatusDepth elements may be open at once.
        // Ignored elements count as well, which bounds the stack whatever the document holds.
        if (static_cast<int>(stack_.size()) >= kMaxMultistatusDepth) {
            fail("nested deeper than " + std::to_string(kMaxMultistatusDepth) + " elements");
            return false;
        }
        Role role = Role::Other;
        if (stack_.empty()) {
            if (!is_dav(xml_, u"multistatus")) {
                fail("the root is not DAV:multistatus");
                return false;
            }
            seen_root_ = true;
            role = Role::Multistatus;
        } else {
            role = role_in(stack_.back(), xml_);
        }
        if (role == Role::Response) response_ = {};
        if (role == Role::Propstat) propstat_ = {};
        // The role on top is still the parent's, because the new element is pushed last. A
        // resourcetype holding both collection and calendar sets both flags.
        if (!stack_.empty() && stack_.back() == Role::ResourceType) {
            if (is_dav(xml_, u"collection")) propstat_.fields.is_collection = true;
            if (is_caldav(xml_, u"calendar")) propstat_.fields.is_calendar = true;
        }
        if (!stack_.empty() && stack_.back() == Role::ComponentSet && is_caldav(xml_, u"comp")) {
            // Names are brought to upper case, so " vevent " is stored as "VEVENT"; a missing or
            // blank name adds nothing.
            const auto name = xml_.attributes().value(QLatin1String("name")).toString().trimmed().toUpper();
            if (!name.isEmpty()) propstat_.fields.components.push_back(name.toStdString());
        }
        if (role == Role::ReportSet && is_dav(xml_, u"sync-collection")) {
            propstat_.fields.supports_sync_collection = true;
        }
        // One buffer is enough: children of a text element get the role Other, so no second text
        // element can open and clear it before the first one closes.
        if (keeps_text(role)) text_.clear();
        // Pushed for ignored elements too, so that each end tag pops its own start.
        stack_.push_back(role);
        return true;
    }

    void end_element() {
        // The stack cannot be empty here: the XML reader reports an unmatched end tag as an error,
        // not as an end element.
        const Role role = stack_.back();
        stack_.pop_back();
        auto& fields = propstat_.fields;
        switch (role) {
        case Role::TopSyncToken: multistatus_.sync_token = trimmed(text_); break;
        case Role::ResponseHref: response_.hrefs.push_back(trimmed(text_)); break;
        case Role::ResponseStatus: response_.status = status_code(text_); break;
        case Role::PropstatStatus: propstat_.status = status_code(text_); break;
        case Role::ETag: fields.etag = trimmed(text_); break;
        case Role::LastModified: fields.last_modified = trimmed(text_); break;
        case Role::DisplayName: fields.display_name = trimmed(text_); break;
        case Role::ContentType: fields.content_type = trimmed(text_); break;
        // Kept with its surrounding white space, unlike the other values.
        case Role::CalendarData: fields.calendar_data = text_.toStdString(); break;
        case Role::SyncToken: fields.sync_token = trimmed(text_); break;
        case Role::PrincipalHref: fields.current_user_principal = trimmed(text_); break;
        case Role::HomeSetHref: fields.calendar_home_set = trimmed(text_); break;
        case Role::Propstat: end_propstat(); break;
        case Role::Response: end_response(); break;
        default: break;
        }
    }

    void end_propstat() {
        // A property the server could not give (404, 403...) says nothing.
        if (propstat_.status == 200) {
            take_fields(response_.fields, std::move(propstat_.fields));
            response_.has_ok_propstat = true;
        } else if (response_.other_status == 0) {
            response_.other_status = propstat_.status;
        }
        propstat_ = {};
    }

    // The response's own status comes first, then 200 if any propstat succeeded, then the first
    // other status. Propstats of 200 and 404 therefore give 200, and a response without any status
    // gives 0. Without an href no entry is added.
    void end_response() {
        int status = response_.other_status;
        if (response_.status) {
            status = *response_.status;
        } else if (response_.has_ok_propstat) {
            status = 200;
        }
        // A response may name several members that share one status.
        for (auto& href : response_.hrefs) {
            // Copied, not moved, because the next href needs the same fields.
            sync::PropStat entry = response_.fields;
            entry.href = std::move(href);
            entry.status = status;
            multistatus_.responses.push_back(std::move(entry));
        }
        response_ = {};
    }

    // The fields wait here until the propstat closes, because its status may stand after the prop
    // and decides whether they count.
    struct PropstatState {
        sync::PropStat fields;
        int status = 0;
    };
    struct ResponseState {
        std::vector<std::string> hrefs;
        // Empty when the response has no status element of its own, which lets the propstats
        // decide.
        std::optional<int> status;
        sync::PropStat fields;
        bool has_ok_propstat = false;
        int other_status = 0;
    };

    QXmlStreamReader xml_;
    std::vector<Role> stack_;
    QString text_;
    bool seen_root_ = false;
    ResponseState response_;
    PropstatState propstat_;
    // Filled as responses close and moved into result_ only at a clean end of the document.
    sync::Multistatus multistatus_;
    MultistatusReading result_;
};

}  // namespace

MultistatusReading read_multistatus(QByteArrayView body) {
    return Reader{body}.read();
}

}  // namespace nabri
