// SPDX-License-Identifier: MIT
// N logins over real HTTPS, one after the other, timed as a whole:
//
//   login-loop builtin COUNT EMAIL PASSWORD       the library's built-in backend
//   login-loop handwritten COUNT EMAIL PASSWORD URL   libcurl and yyjson by hand,
//       libcurl reading the CA bundle for each handle
//   login-loop handwritten-shared ...   the same sharing what the built-in
//       backend shares: one CA store read once, one share of DNS answers and
//       TLS sessions, HTTP/1.1 alone, no TCP Fast Open
//   login-loop multi ...                each handle through one multi handle
//   login-loop multi-no-capath ...      the same with the CA path unset
//
// The library's runs go to its compiled-in login address. Prints the seconds
// the COUNT logins took; exits 1 if any of them did not bring back a token.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "auth-client.h"
#include "handwritten-login.h"

namespace {

bool library_login(const char *email, const char *password) {
    if (auth_login(email, password) == 0 && auth_get_token()[0] != '\0') {
        return true;
    }
    std::fprintf(stderr, "login-loop: %s\n", auth_last_error());
    return false;
}

template <typename Login>
int timed(long count, Login login) {
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        if (!login()) {
            return 1;
        }
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: login-loop builtin|handwritten[-shared]|multi[-no-capath] "
                     "COUNT EMAIL PASSWORD [URL]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const long count = std::atol(argv[2]);
    const char *email = argv[3];
    const char *password = argv[4];
    if (mode == "builtin") {
        return timed(count, [&] { return library_login(email, password); });
    }
    const struct {
        const char *mode;
        bench::Store store;
        bench::Share share;
    } handwritten[] = {
        {"handwritten", bench::Store::kLibcurls, bench::Share::kNothing},
        {"handwritten-shared", bench::Store::kSharedOnce, bench::Share::kFreshConnectionHttp11},
        {"multi", bench::Store::kMultiCache, bench::Share::kNothing},
        {"multi-no-capath", bench::Store::kMultiCacheNoPath, bench::Share::kNothing}};
    for (const auto &h : handwritten) {
        if (mode == h.mode && argc > 5) {
            const std::string url = argv[5];
            std::string token;
            return timed(count, [&] {
                return bench::handwritten_login(h.store, h.share, url, email, password, token);
            });
        }
    }
    std::fprintf(stderr, "login-loop: unknown mode %s\n", argv[1]);
    return 2;
}
