#pragma once

// The sync password in the system's credential store: the Secret Service on
// Linux (through libsecret), Credential Manager on Windows. One password per
// account, an account being a server's origin and a user name on it.
//
// The password passes through here and nowhere else: no text this returns
// (reasons included) ever holds it, and the buffers that held it on the way
// are wiped.
//
// Every call waits for the store's answer, and a desktop may first ask the
// person to unlock the keyring: call these off the window's thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace nabri {

struct CredentialAccount {
    std::string origin;  // scheme://host[:port], as the sync settings keep it
    std::string user;
};

// A password held in memory: wiped when it goes, never copied behind one's back.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    std::string_view view() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    void wipe() noexcept;
    std::string text_;
};

// Overwrites `bytes` in a way the compiler may not leave out.
void wipe_memory(void* bytes, std::size_t size) noexcept;

enum class CredentialStatus {
    Ok,           // stored, read or removed
    NotFound,     // no password kept for that account
    Unavailable,  // no store answers (none running, locked, refused): keep the password for this run only
};

struct CredentialResult {
    CredentialStatus status = CredentialStatus::Unavailable;
    std::string reason;  // for Unavailable: why, in one line (the system's words where it gave some)
};

struct CredentialLookup {
    CredentialStatus status = CredentialStatus::Unavailable;
    Secret password;  // only with Ok
    std::string reason;
};

// Stores the password for the account, replacing one kept before.
CredentialResult store_password(const CredentialAccount& account, std::string_view password);
CredentialLookup read_password(const CredentialAccount& account);
// NotFound when nothing was kept for the account.
CredentialResult remove_password(const CredentialAccount& account);

// The words people see for the store's entry: "Nabri 同步：<user>@<host[:port]>".
std::string credential_label(const CredentialAccount& account);

}  // namespace nabri
