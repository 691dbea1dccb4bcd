// The credential store against a real one: a private Secret Service
// (gnome-keyring in a D-Bus session of its own, see with-secret-service.sh)
// on Linux, Wine's Credential Manager in the Windows lane.

#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nabri {
namespace {

const CredentialAccount kAlice{"https://dav.example.org:8443", "alice"};
const CredentialAccount kBob{"https://dav.example.org:8443", "bob"};
const CredentialAccount kAliceElsewhere{"http://nas.local", "alice"};
const CredentialAccount kChinese{"https://云.example.cn", "张伟@example.cn"};

#ifndef _WIN32
// What tests/platform/with-secret-service.sh started: present, locked, absent
// (or nothing: not run through it).
std::string secret_service_mode() {
    const char* mode = std::getenv("NABRI_TEST_SECRET_SERVICE");
    return mode != nullptr ? mode : "";
}
#endif

void expect_password(const CredentialAccount& account, std::string_view expected) {
    const CredentialLookup lookup = read_password(account);
    ASSERT_EQ(lookup.status, CredentialStatus::Ok) << account.origin << " " << account.user << ": " << lookup.reason;
    EXPECT_EQ(lookup.password.view(), expected) << account.origin << " " << account.user;
}

void expect_not_found(const CredentialAccount& account) {
    const CredentialLookup lookup = read_password(account);
    EXPECT_EQ(lookup.status, CredentialStatus::NotFound) << account.origin << " " << account.user << ": "
                                                         << lookup.reason;
    EXPECT_TRUE(lookup.password.empty());
}

class CredentialStore : public testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        // Never the keyring of whoever runs the tests: only inside the script's private session.
        if (secret_service_mode() != "present") {
            GTEST_SKIP() << "run through tests/platform/with-secret-service.sh";
        }
#endif
        for (const auto* account : {&kAlice, &kBob, &kAliceElsewhere, &kChinese}) remove_password(*account);
    }
    void TearDown() override {
        for (const auto* account : {&kAlice, &kBob, &kAliceElsewhere, &kChinese}) remove_password(*account);
    }
};

TEST_F(CredentialStore, StoresReadsReplacesAndRemoves) {
    expect_not_found(kAlice);
    ASSERT_EQ(store_password(kAlice, "first password").status, CredentialStatus::Ok);
    expect_password(kAlice, "first password");
    ASSERT_EQ(store_password(kAlice, "second").status, CredentialStatus::Ok);
    expect_password(kAlice, "second");
    EXPECT_EQ(remove_password(kAlice).status, CredentialStatus::Ok);
    expect_not_found(kAlice);
    EXPECT_EQ(remove_password(kAlice).status, CredentialStatus::NotFound);
}

TEST_F(CredentialStore, KeepsAccountsApart) {
    // Two users on one server, and one user name on two servers.
    ASSERT_EQ(store_password(kAlice, "alice's").status, CredentialStatus::Ok);
    ASSERT_EQ(store_password(kBob, "bob's").status, CredentialStatus::Ok);
    ASSERT_EQ(store_password(kAliceElsewhere, "alice at home").status, CredentialStatus::Ok);
    expect_password(kAlice, "alice's");
    expect_password(kBob, "bob's");
    expect_password(kAliceElsewhere, "alice at home");

    ASSERT_EQ(remove_password(kAlice).status, CredentialStatus::Ok);
    expect_not_found(kAlice);
    expect_password(kBob, "bob's");
    expect_password(kAliceElsewhere, "alice at home");
}

TEST_F(CredentialStore, KeepsTextBeyondAsciiExactly) {
    // Chinese, an emoji (a surrogate pair in UTF-16), a long password.
    const std::string long_password(1000, 'x');
    for (const std::string& password : {std::string("密码🔑 ok"), long_password}) {
        const CredentialResult stored = store_password(kChinese, password);
        ASSERT_EQ(stored.status, CredentialStatus::Ok) << password.size() << " bytes: " << stored.reason;
        expect_password(kChinese, password);
    }
    expect_not_found(CredentialAccount{kChinese.origin, "张伟"});
}

TEST_F(CredentialStore, RefusesWhatItCannotKeepExactly) {
    std::vector<std::string> passwords{
        std::string("ab\0cd", 5),  // cut at the NUL, it would be another password
    };
#ifdef _WIN32
    passwords.emplace_back(5 * 512 + 1, 'x');  // past what Credential Manager keeps
#endif
    for (const std::string& password : passwords) {
        const CredentialResult result = store_password(kAlice, password);
        EXPECT_EQ(result.status, CredentialStatus::Unavailable) << password.size() << " bytes";
        EXPECT_FALSE(result.reason.empty());
        expect_not_found(kAlice);
    }
}

TEST(CredentialLabel, NamesUserAndHost) {
    EXPECT_EQ(credential_label(kAlice), "Nabri 同步：alice@dav.example.org:8443");
    EXPECT_EQ(credential_label(kChinese), "Nabri 同步：张伟@example.cn@云.example.cn");
}

TEST(SecretText, MovesLeaveNothingBehind) {
    Secret first("a short one");
    Secret second(std::move(first));
    EXPECT_EQ(second.view(), "a short one");
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    Secret third;
    third = std::move(second);
    EXPECT_EQ(third.view(), "a short one");
    EXPECT_TRUE(second.empty());  // NOLINT(bugprone-use-after-move)
}

#ifndef _WIN32
// Where no store answers, every call says so with a reason in one line, and
// never with the password in it. A bus without the Secret Service; a Secret
// Service with no keyring to store in and no display to ask for one on (it
// can still say that it has nothing).
TEST(NoCredentialStore, SaysUnavailableWithAReason) {
    const std::string mode = secret_service_mode();
    if (mode != "absent" && mode != "locked") {
        GTEST_SKIP() << "run through tests/platform/with-secret-service.sh absent|locked";
    }
    const std::string password = "correct horse battery staple";
    const CredentialResult stored = store_password(kAlice, password);
    EXPECT_EQ(stored.status, CredentialStatus::Unavailable);
    EXPECT_FALSE(stored.reason.empty());
    EXPECT_EQ(stored.reason.find(password), std::string::npos) << stored.reason;
    EXPECT_EQ(stored.reason.find('\n'), std::string::npos) << stored.reason;

    const CredentialLookup lookup = read_password(kAlice);
    EXPECT_TRUE(lookup.password.empty());
    const CredentialResult removed = remove_password(kAlice);
    if (mode == "absent") {
        EXPECT_EQ(lookup.status, CredentialStatus::Unavailable);
        EXPECT_FALSE(lookup.reason.empty());
        EXPECT_EQ(removed.status, CredentialStatus::Unavailable);
        EXPECT_FALSE(removed.reason.empty());
    } else {
        EXPECT_EQ(lookup.status, CredentialStatus::NotFound) << lookup.reason;
        EXPECT_EQ(removed.status, CredentialStatus::NotFound) << removed.reason;
    }
}
#endif

}  // namespace
}  // namespace nabri
