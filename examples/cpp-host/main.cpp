// SPDX-License-Identifier: MIT
// A C++ host of auth-client: logs in (optionally registering first) through
// the library's built-in HTTPS backend, and shows the session.
//
//   cpp-host [--register] EMAIL      (the password is one line of stdin)
//
// It shows the C++ side of the interface: the library's texts copied into
// std::string at once (the getters' pointers are the library's and stay
// valid only until the next call), and the session's buffers emptied by a
// destructor, so the token does not linger once the host is done with it.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "auth-client.h"

namespace {

// What one call left behind, copied out of the library's buffers.
struct Outcome {
    int32_t code;
    std::string error;
    std::string token;
    std::string user_id;
};

// One session with the library: the buffers are emptied when it ends,
// however the host leaves the scope. Calls must not overlap, so a host
// keeps one such object at a time.
class Session {
public:
    Session() noexcept { auth_init(); }
    ~Session() { auth_cleanup(); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Outcome login(const std::string &email, const std::string &password) const {
        return outcome(auth_login(email.c_str(), password.c_str()));
    }
    Outcome register_account(const std::string &email, const std::string &password) const {
        return outcome(auth_register(email.c_str(), password.c_str()));
    }

private:
    static Outcome outcome(int32_t code) {
        return {code, auth_last_error(), auth_get_token(), auth_get_user_id()};
    }
};

// A token is a credential: show enough of it to tell tokens apart.
std::string masked(std::string_view token) {
    // Appended, not "(" + ...: g++ 12 at -O3 gives a false -Wrestrict on that form.
    std::string length = "(";
    length += std::to_string(token.size());
    length += " characters)";
    return token.size() <= 8 ? length : std::string(token.substr(0, 4)) + "... " + length;
}

int exit_status(int32_t code) {
    return code == AUTH_CLIENT_OK ? 0 : code == AUTH_CLIENT_REFUSED ? 1 : 2;
}

constexpr const char *usage =
    "Usage: cpp-host [--register] EMAIL   (the password is one line of standard input)\n";

int run(int argc, char **argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << usage
                  << "Logs in (after registering the account, with --register) and shows the\n"
                     "session. Exit status: 0 logged in, 1 refused by the service, 2 failed,\n"
                     "64 bad command line, 66 no password, 70 internal error.\n";
        return 0;
    }
    bool register_first = argc > 1 && std::string_view(argv[1]) == "--register";
    const int email_at = register_first ? 2 : 1;
    if (argc != email_at + 1 || argv[email_at][0] == '-') {
        std::cerr << usage;
        return 64;
    }
    const std::string email = argv[email_at];
    std::string password;
    if (!std::getline(std::cin, password)) {
        std::cerr << "cpp-host: no password on standard input\n";
        return 66;
    }

    Session session;
    const Outcome result =
        register_first ? session.register_account(email, password) : session.login(email, password);
    std::cout << "result: " << result.code << "\nerror: \"" << result.error << "\"\n";
    if (!result.token.empty()) std::cout << "token: " << masked(result.token) << '\n';
    if (!result.user_id.empty()) std::cout << "user id: \"" << result.user_id << "\"\n";
    return exit_status(result.code);
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception &error) {
        std::cerr << "cpp-host: " << error.what() << '\n';
        return 70;
    }
}
