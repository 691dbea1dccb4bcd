#include "platform/credential_store.hpp"

#include <utility>

#ifdef _WIN32
#include <system_error>

#include "platform/text.hpp"
#include "platform/windows.hpp"

#include <wincred.h>
#else
#include <libsecret/secret.h>
#endif

namespace nabri {

void wipe_memory(void* bytes, std::size_t size) noexcept {
    // Through a volatile pointer: a plain memset before a free may be dropped.
    auto* p = static_cast<volatile unsigned char*>(bytes);
    while (size-- > 0) *p++ = 0;
}

Secret::Secret(std::string_view text) {
    // Reserved first, so no smaller buffer is left behind holding part of it.
    text_.reserve(text.size());
    text_.assign(text);
}

Secret::~Secret() { wipe(); }

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void Secret::wipe() noexcept {
    // The whole buffer, not only the current text: a moved-from short string
    // keeps its old characters in place.
    text_.resize(text_.capacity());
    wipe_memory(text_.data(), text_.size());
    text_.clear();
}

std::string credential_label(const CredentialAccount& account) {
    std::string_view host = account.origin;
    if (const auto scheme_end = host.find("://"); scheme_end != std::string_view::npos) {
        host.remove_prefix(scheme_end + 3);
    }
    return "Nabri 同步：" + account.user + "@" + std::string(host);
}

namespace {

CredentialResult unavailable(std::string reason) { return {CredentialStatus::Unavailable, std::move(reason)}; }

// Neither store can keep a NUL inside a password as typed (libsecret takes C
// strings); cutting it there would keep a different password.
bool holds_nul(std::string_view password) { return password.find('\0') != std::string_view::npos; }
constexpr const char* kNulReason = "密码中含有空字符，无法存入系统密码库";

}  // namespace

#ifdef _WIN32

namespace {

// Windows 7 and later keep 5 × 512 bytes; MinGW's CRED_MAX_CREDENTIAL_BLOB_SIZE
// still says the 512 of the systems before.
constexpr std::size_t kMaxBlobBytes = 5 * 512;

std::wstring target_name(const CredentialAccount& account) {
    return wide_text("Nabri/sync/" + account.origin + "/" + account.user);
}

std::string system_reason(DWORD error) {
    return "系统凭据管理器不可用（" + error_text(std::error_code(static_cast<int>(error), std::system_category())) + "）";
}

}  // namespace

CredentialResult store_password(const CredentialAccount& account, std::string_view password) {
    if (holds_nul(password)) return unavailable(kNulReason);
    if (password.size() > kMaxBlobBytes) {
        return unavailable("密码过长，系统凭据管理器无法保存");
    }
    std::wstring target = target_name(account);
    std::wstring user = wide_text(account.user);
    std::wstring comment = wide_text(credential_label(account));
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = comment.data();
    // Kept as the UTF-8 it is typed in, straight from the caller's buffer: no copy to wipe.
    credential.CredentialBlobSize = static_cast<DWORD>(password.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(password.data()));
    // This computer only: the password does not travel with a roaming profile.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = user.data();
    if (!CredWriteW(&credential, 0)) return unavailable(system_reason(GetLastError()));
    return {CredentialStatus::Ok, {}};
}

CredentialLookup read_password(const CredentialAccount& account) {
    const std::wstring target = target_name(account);
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_FOUND) return {CredentialStatus::NotFound, {}, {}};
        return {CredentialStatus::Unavailable, {}, system_reason(error)};
    }
    CredentialLookup lookup{CredentialStatus::Ok, {}, {}};
    if (found->CredentialBlobSize > 0) {
        lookup.password = Secret(std::string_view(reinterpret_cast<const char*>(found->CredentialBlob),
                                                  found->CredentialBlobSize));
        SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
    }
    CredFree(found);
    return lookup;
}

CredentialResult remove_password(const CredentialAccount& account) {
    const std::wstring target = target_name(account);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_FOUND) return {CredentialStatus::NotFound, {}};
        return unavailable(system_reason(error));
    }
    return {CredentialStatus::Ok, {}};
}

#else

namespace {

// Our own schema: its name is stored with the item and matched on every
// look-up, so another program's items with the same attributes are never read.
const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "com.morrowfen.Nabri.Sync",
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

// Takes the error and says why, in one line. libsecret's messages come from
// D-Bus and the keyring (no service, locked, dismissed), never from the secret.
std::string take_reason(GError* error) {
    std::string words = error != nullptr && error->message != nullptr ? error->message : "没有回答";
    for (char& c : words) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    if (error != nullptr) g_error_free(error);
    return "系统密码库不可用（" + words + "）";
}

}  // namespace

CredentialResult store_password(const CredentialAccount& account, std::string_view password) {
    if (holds_nul(password)) return unavailable(kNulReason);
    // A copy that ends in NUL, as libsecret takes it; wiped when it goes.
    const Secret text(password);
    const std::string label = credential_label(account);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       text.view().data(), nullptr, &error, "server",
                                                       account.origin.c_str(), "user", account.user.c_str(), nullptr);
    if (!stored || error != nullptr) return unavailable(take_reason(error));
    return {CredentialStatus::Ok, {}};
}

CredentialLookup read_password(const CredentialAccount& account) {
    GError* error = nullptr;
    // Non-pageable memory, freed with secret_password_free (which wipes it).
    gchar* found = secret_password_lookup_nonpageable_sync(schema(), nullptr, &error, "server", account.origin.c_str(),
                                                           "user", account.user.c_str(), nullptr);
    if (error != nullptr) {
        secret_password_free(found);
        return {CredentialStatus::Unavailable, {}, take_reason(error)};
    }
    if (found == nullptr) return {CredentialStatus::NotFound, {}, {}};
    CredentialLookup lookup{CredentialStatus::Ok, Secret(found), {}};
    secret_password_free(found);
    return lookup;
}

CredentialResult remove_password(const CredentialAccount& account) {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "server", account.origin.c_str(),
                                                        "user", account.user.c_str(), nullptr);
    if (error != nullptr) return unavailable(take_reason(error));
    return {removed ? CredentialStatus::Ok : CredentialStatus::NotFound, {}};
}

#endif

}  // namespace nabri
