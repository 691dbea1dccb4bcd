// Puts a password into the system's credential store for one account, as
// the program keeps it after a successful 连接, so a test can start the real
// program on a list that syncs without typing it in a dialog.
//
//   store_password ORIGIN USER < password
//
// The password is read from standard input (never the command line, which
// `ps` shows); a trailing newline is not part of it.

#include <iostream>
#include <iterator>
#include <string>

#include "platform/credential_store.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: store_password ORIGIN USER < password\n";
        return 2;
    }
    std::string password{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (!password.empty() && password.back() == '\n') password.pop_back();
    const auto stored = nabri::store_password(nabri::CredentialAccount{argv[1], argv[2]}, password);
    nabri::wipe_memory(password.data(), password.size());
    if (stored.status != nabri::CredentialStatus::Ok) {
        std::cerr << "store_password: " << stored.reason << "\n";
        return 1;
    }
    return 0;
}
