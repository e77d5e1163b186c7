// SPDX-License-Identifier: MIT
// Built with ThreadSanitizer, library and all: the three local checks and
// auth_cancel() called over and over on one thread while another logs in
// over and over, through an in-process transport. The header says the checks
// read only their argument and auth_cancel() may end a call from any thread,
// so nothing here may race; each login either succeeds or is cancelled. With --getter the second
// thread reads auth_get_token() instead, which a login rewrites: the control case, which
// ThreadSanitizer must report.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "auth-client.h"

namespace {

constexpr int kRounds = 2000;

char *copy_of(const char *text) {
    const std::size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

std::int32_t answer_login(void *, const char *, const char *, const char *, char **body_out,
                          std::int64_t *status_out, char **) {
    *status_out = 200;
    *body_out = copy_of(R"({"token":"tk-0123456789abcdef","userId":"u-7"})");
    return 0;
}

std::int32_t refuse_get(void *, const char *, char **, std::int64_t *, char **error_out) {
    *error_out = copy_of("no GET here");
    return 1;
}

auth_io transport{nullptr, &refuse_get, &answer_login, nullptr};

}  // namespace

int main(int argc, char **argv) {
    const bool getter = argc > 1 && std::strcmp(argv[1], "--getter") == 0;
    auth_set_io(&transport);
    std::atomic<bool> started{false};
    int wrong = 0;

    std::thread logins([&] {
        started = true;
        for (int i = 0; i < kRounds; ++i) {
            std::int32_t code = auth_login("ada@example.com", "correct-horse-7");
            bool logged_in = code == AUTH_CLIENT_OK && std::strcmp(auth_get_user_id(), "u-7") == 0;
            bool cancelled = code == AUTH_CLIENT_FAILURE &&
                             auth_last_error_kind() == AUTH_CLIENT_KIND_CANCELLED &&
                             auth_get_user_id()[0] == '\0';
            if (!logged_in && !cancelled) {
                ++wrong;
            }
        }
    });
    while (!started) {
    }
    int checks_wrong = 0;
    std::size_t seen = 0;
    for (int i = 0; i < kRounds; ++i) {
        if (getter) {
            seen += std::strlen(auth_get_token());
            continue;
        }
        checks_wrong += auth_password_strength("Abcdef1!") != AUTH_CLIENT_STRENGTH_MAX;
        checks_wrong += auth_password_validate("abcdefgh") != AUTH_CLIENT_PASSWORD_LETTERS_ONLY;
        checks_wrong += auth_check_email("ada@example.com") != AUTH_CLIENT_EMAIL_PLAUSIBLE;
        checks_wrong += auth_check_email("ada@") != AUTH_CLIENT_EMAIL_INVALID;
        checks_wrong += auth_cancel() > 1;
    }
    logins.join();
    auth_set_io(nullptr);
    auth_cleanup();
    std::printf("%d logins, %d checks answered wrongly (%zu token bytes read)\n", wrong,
                checks_wrong, seen);
    return wrong == 0 && checks_wrong == 0 ? 0 : 1;
}
