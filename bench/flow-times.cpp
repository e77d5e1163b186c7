// SPDX-License-Identifier: MIT
// Wall time of a login or of the recovery flow (find the account, send a
// passcode, check it, set a new password), for bench/delayed-link.sh: one
// untimed call first (it reads the CA bundle, and fills whatever the client
// keeps between calls), then COUNT timed calls one after the other. Prints
// the median seconds of one call.
//
//   flow-times CLIENT login|recovery COUNT ACCOUNT_BASE AAA_BASE
//
// CLIENT is one of
//   library      the library's built-in backend, to its compiled-in addresses
//                (the bases given must be those it was built with);
//   fresh        libcurl by hand, a new handle per request and nothing kept:
//                libcurl reads the CA bundle for each handle;
//   fresh-store  the same with one CA store read once, as the library keeps it;
//   shared       the same, keeping what a new connection can use again: DNS
//                answers and TLS sessions;
//   shared-http1 the same, offering HTTP/1.1 alone (no HTTP/2 in ALPN): what
//                the library shares;
//   fast-open    the same with TCP Fast Open, which the library never uses.
// Exits 1 if a call fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "auth-client.h"
#include "handwritten-login.h"

namespace {

const char kEmail[] = "bench@example.com";
const char kPassword[] = "bench-pass-7";
const char kNewPassword[] = "bench-pass-8";
const char kPasscode[] = "123456";

bool library_login() { return auth_login(kEmail, kPassword) == 0 && auth_get_token()[0] != '\0'; }

bool library_recovery() {
    return auth_find_user(kEmail) == 0 && auth_send_passcode(kEmail) == 0 &&
           auth_check_passcode(kEmail, kPasscode) == 0 &&
           auth_update_password(kEmail, kNewPassword, kPasscode) == 0;
}

std::string escaped(const char *text) {
    std::unique_ptr<char, decltype(&curl_free)> e(curl_easy_escape(nullptr, text, 0), curl_free);
    return e ? e.get() : "";
}

// The four requests the library makes for the recovery flow, by hand.
bool handwritten_recovery(bench::Store store, bench::Share share, const std::string &aaa) {
    using bench::json_string;
    const std::string email = json_string(kEmail);
    const std::string find = "{\"u\":" + email + "}";
    const std::string update = "{\"u\":" + email + ",\"p\":" + json_string(kNewPassword) +
                               ",\"c\":" + json_string(kPasscode) + "}";
    const std::string user = "?username=" + escaped(kEmail);
    std::string answer;
    auto request = [&](const std::string &path, const std::string *body) {
        return bench::handwritten_request(store, share, aaa + path, body, answer);
    };
    return request("/api/AAA/FindUser", &find) &&
           request("/api/AAA/SentPassCode" + user, nullptr) &&
           request("/api/AAA/CheckPassCode" + user + "&passcode=" + escaped(kPasscode), nullptr) &&
           request("/api/AAA/UpdatePassword", &update);
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

int timed(long count, const std::function<bool()> &call) {
    if (!call()) {
        std::fprintf(stderr, "flow-times: the warm call failed: %s\n", auth_last_error());
        return 1;
    }
    std::vector<double> times;
    for (long i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!call()) {
            std::fprintf(stderr, "flow-times: call %ld failed: %s\n", i + 1, auth_last_error());
            return 1;
        }
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.6f\n", median(times));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 6 || std::atol(argv[3]) < 1) {
        std::fprintf(stderr,
                     "usage: flow-times library|fresh|fresh-store|shared[-http1]|fast-open "
                     "login|recovery COUNT ACCOUNT_BASE AAA_BASE\n");
        return 2;
    }
    const std::string client = argv[1], flow = argv[2];
    const long count = std::atol(argv[3]);
    const std::string login_url = std::string(argv[4]) + "/api/User/LogIn", aaa = argv[5];
    if (flow != "login" && flow != "recovery") {
        std::fprintf(stderr, "flow-times: unknown flow %s\n", argv[2]);
        return 2;
    }
    const bool login = flow == "login";
    if (client == "library") {
        return timed(count, login ? library_login : library_recovery);
    }
    const struct {
        const char *client;
        bench::Store store;
        bench::Share share;
    } handwritten[] = {
        {"fresh", bench::Store::kLibcurls, bench::Share::kNothing},
        {"fresh-store", bench::Store::kSharedOnce, bench::Share::kNothing},
        {"shared", bench::Store::kSharedOnce, bench::Share::kFreshConnection},
        {"shared-http1", bench::Store::kSharedOnce, bench::Share::kFreshConnectionHttp11},
        {"fast-open", bench::Store::kSharedOnce, bench::Share::kFastOpenHttp11}};
    for (const auto &h : handwritten) {
        if (client == h.client) {
            std::string token;
            return timed(count, [&] {
                return login ? bench::handwritten_login(h.store, h.share, login_url, kEmail,
                                                        kPassword, token)
                             : handwritten_recovery(h.store, h.share, aaa);
            });
        }
    }
    std::fprintf(stderr, "flow-times: unknown client %s\n", argv[1]);
    return 2;
}
