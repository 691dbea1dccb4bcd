// What the credential store holds for an account, for the sync test of
// nabri.exe under Wine: compared with a password read from standard input,
// so that the password is on no command line and is never printed.
//
//   credential_probe ORIGIN USER <PASSWORD
//
// Prints one line: "same", "different", "none" (nothing kept for the account)
// or "unavailable: <why>"; exits 0 only for "same".

#include <iostream>
#include <string>

#include "platform/credential_store.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: credential_probe ORIGIN USER <PASSWORD\n";
        return 2;
    }
    std::string expected;
    std::getline(std::cin, expected);
    if (!expected.empty() && expected.back() == '\r') expected.pop_back();
    const nabri::Secret wanted(expected);
    nabri::wipe_memory(expected.data(), expected.size());

    const nabri::CredentialLookup found = nabri::read_password({argv[1], argv[2]});
    switch (found.status) {
    case nabri::CredentialStatus::Ok:
        std::cout << (found.password.view() == wanted.view() ? "same" : "different") << '\n';
        return found.password.view() == wanted.view() ? 0 : 1;
    case nabri::CredentialStatus::NotFound:
        std::cout << "none\n";
        return 1;
    case nabri::CredentialStatus::Unavailable:
        break;
    }
    std::cout << "unavailable: " << found.reason << '\n';
    return 1;
}
