// SPDX-License-Identifier: MIT
// Every operation, with each of its heap allocations failing in turn: the
// call must end with one of its documented results, never crash or throw,
// leave no block behind, and leave no piece of the password or passcode in
// any of the library's texts.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "auth-client.h"
#include "failing-malloc.h"
#include "io-curl.h"
#include "memory-backend.h"
#include "secret-check.h"
#include "standin.h"

namespace {

struct Torture {
    const char *name;
    std::function<int()> call;
    std::set<int> results_when_memory_fails;
    int result;  // with every allocation granted
    // libcurl and OpenSSL keep some state of their own (per-thread error
    // queues, say) once one of their allocations has failed, so blocks are
    // counted only for calls that stay out of them.
    bool count_blocks = true;
    // libcurl 7.88 itself keeps one block when one of its allocations in
    // the middle of a POST's transfer fails (the answer still arrives whole),
    // or while it files a looked-up address in a share just made (a second
    // try's); this many runs may leave a single block behind.
    int runs_libcurl_keeps_a_block = 0;
    // An operation's -1 always comes with a message; the backend's own
    // entries may hand out none when even its copy could not be made.
    bool failure_has_message = true;
    // A failed connection drops the process's shares, and its second try
    // makes them anew; a run whose failing allocation was one of that
    // making leaves none, and the next call makes them. Blocks are then
    // counted after one more call with every allocation granted, so that
    // what is kept between calls is the same on both sides.
    bool settle = false;
};

// Fails allocation 1, 2, 3 ... of the call in turn, until the call gets
// through without reaching the failing one. With `samples`, only the first
// `samples` allocations, as many spread evenly over the rest, and the last
// `tail` ones are failed: an HTTPS request makes thousands, too many to fail
// every one in a test.
void torture(const Torture &t, long samples = 0, long tail = 0) {
    SCOPED_TRACE(t.name);
    long start = torture::allocations();
    t.call();  // once whole, so one-time set-up inside libraries is done
    long whole = torture::allocations() - start;
    long stride = samples > 0 && whole > 2 * samples ? whole / samples : 1;
    long runs = 0;
    int kept_by_libcurl = 0;
    for (long n = 1;; n += n < samples || n >= whole - tail ? 1 : stride) {
        long before = torture::live_blocks();
        torture::fail_allocation(n);
        int result = t.call();
        bool failed_one = torture::stop_failing();
        ++runs;
        test::expect_no_secret();
        if (t.settle && failed_one) t.call();
        long left_behind = torture::live_blocks() - before;
        if (left_behind == 1 && t.runs_libcurl_keeps_a_block > kept_by_libcurl) {
            ++kept_by_libcurl;
            left_behind = 0;
        }
        if (t.count_blocks) {
            EXPECT_EQ(left_behind, 0) << "blocks left behind, allocation " << n;
        }
        if (!failed_one) {
            EXPECT_EQ(result, t.result) << t.name << " with all memory granted";
            std::printf("[ torture  ] %s: %ld allocations, %ld runs\n", t.name, whole, runs);
            return;
        }
        EXPECT_TRUE(t.results_when_memory_fails.count(result))
            << "allocation " << n << " failing gave " << result << " (" << auth_last_error() << ")";
        if (result == -1 && t.failure_has_message) {
            EXPECT_STRNE(auth_last_error(), "") << "allocation " << n << ": -1 without a message";
        }
    }
}

TEST(AllocationFailure, EncoderWithoutMemoryIsReported) {
    test::MemoryBackend backend{{200, ""}};
    torture::fail_allocation(1);
    EXPECT_EQ(auth_send_passcode("a@b.c"), -1);
    EXPECT_TRUE(torture::stop_failing());
    EXPECT_STREQ(auth_last_error(), "url encode failed");

    // Either of the two encodings failing; the other one is released.
    for (long n : {1, 2}) {
        long before = torture::live_blocks();
        torture::fail_allocation(n);
        EXPECT_EQ(auth_check_passcode("a@b.c", "1 2"), -1);
        EXPECT_TRUE(torture::stop_failing());
        EXPECT_STREQ(auth_last_error(), "url encode failed");
        EXPECT_EQ(torture::live_blocks(), before);
    }
}

TEST(AllocationFailure, OperationsAboveTheTransport) {
    test::MemoryBackend backend{{200, ""}};
    torture({"login",
             [&] {
                 backend.answer({{200, R"({"token":"tk","userId":"u"})"}});
                 return auth_login("a@b.c", test::kPassword);
             },
             {0},
             0});
    torture({"parse login response",
             [] { return auth_parse_login_response(R"({"token":"tk","userId":"u"})"); },
             {-1},
             0});
    // A registration answered without a token logs in after it.
    torture({"register, then login",
             [&] {
                 backend.answer({{200, R"({"userId":"u"})"}});
                 return auth_register("a@b.c", test::kPassword);
             },
             {-1, 0},
             0});
    torture({"register with a token",
             [&] {
                 backend.answer({{200, R"({"token":"tk"})"}});
                 return auth_register("a@b.c", test::kPassword);
             },
             {-1, 0},
             0});
    torture({"send passcode",
             [&] {
                 backend.answer({{200, ""}});
                 return auth_send_passcode("a+b@h.x");
             },
             {-1},
             0});
    torture({"check passcode",
             [&] {
                 backend.answer({{400, "wrong"}});
                 return auth_check_passcode("a+b@h.x", test::kPasscode);
             },
             {-1},
             1});
    torture({"find user",
             [&] {
                 backend.answer({{200, "{}"}});
                 return auth_find_user("a@b.c");
             },
             {0},
             0});
    torture({"update password",
             [&] {
                 backend.answer({{200, "{}"}});
                 return auth_update_password("a@b.c", test::kPassword, test::kPasscode);
             },
             {0},
             0});
}

// libcurl 8.14 with OpenSSL 3.5 (Debian 13's) crashes in SSL_set0_rbio when
// OpenSSL fails to allocate a BIO while libcurl makes a connection's SSL
// object: a fault of theirs, outside this library's reach. The TLS cases are
// tortured where those libraries survive it (Debian 12's OpenSSL 3.0, with
// libcurl 7.88 and 8.14 alike); the library's own code is the same there.
bool tls_survives_failed_allocations() {
    return curl_version_info(CURLVERSION_NOW)->version_num < 0x080000 ||
           OpenSSL_version_num() < 0x30500000L;
}
constexpr char kTlsCrashes[] =
    "libcurl 8 with OpenSSL 3.5 crashes on a failed allocation "
    "in a new connection's SSL object";

TEST(AllocationFailure, BuiltInBackendOverHttps) {
    if (std::getenv("STANDIN_ACCOUNT") == nullptr) {
        GTEST_SKIP() << "needs the stand-in service: run under tests/fixtures/sandbox.sh";
    }
    if (!tls_survives_failed_allocations()) GTEST_SKIP() << kTlsCrashes;
    auth_set_io(nullptr);
    ASSERT_EQ(auth_register("torture@h.x", test::kPassword), 0) << auth_last_error();
    // A failed allocation may also cut the answer short, which then does not
    // read as JSON: the login still succeeds, with no token.
    torture({"login over https",
             [] { return auth_login("torture@h.x", test::kPassword); },
             {0, -1},
             0,
             false},
            300);
    torture(
        {"find user over https", [] { return auth_find_user("torture@h.x"); }, {0, -1}, 0, false},
        300);
}

// The built-in backend's own allocations: the CA store is parsed once, by the
// first whole call, and the backend's own sites lie among the first and the
// last allocations of a request, which are failed one by one. This reaches
// the handle, the header list, the answer's block, the empty one-byte body
// and the message with libcurl's detail, or the copy of its text alone.
// OpenSSL keeps records of failed allocations in the middle of a handshake,
// so blocks are counted only for the request that fails before TLS.

// What one call of the backend handed out, as one number: the status when a
// body came with it (kNoBody when the body is NULL), -1 for a failure
// (message or not). kWrongBody flags a body that is not the answer's. Some
// failed allocations cost nothing visible (a POST then goes without its
// content-type header, say), so the whole answer is a defined result too.
constexpr int kNoBody = 1000;
constexpr int kWrongBody = 2000;

int outcome(std::int32_t rc, std::int64_t status, char *body, char *error,
            const char *expected_body) {
    int code = -1;
    if (rc == 0) {
        code = body == nullptr                         ? kNoBody
               : std::strcmp(body, expected_body) == 0 ? static_cast<int>(status)
                                                       : kWrongBody;
    } else if (body != nullptr) {
        code = kWrongBody;  // a failure hands out no body
    }
    auth_client::quorvane_io_curl.free_buf(nullptr, body);
    auth_client::quorvane_io_curl.free_buf(nullptr, error);
    return code;
}

TEST(AllocationFailure, BuiltInBackendEverySite) {
    if (std::getenv("STANDIN_ACCOUNT") == nullptr) {
        GTEST_SKIP() << "needs the stand-in service: run under tests/fixtures/sandbox.sh";
    }
    standin::reset();
    if (tls_survives_failed_allocations()) {
        const std::string find_user = standin::aaa() + "/api/AAA/FindUser";
        torture({"backend POST, answer with a body",
                 [&] {
                     char *body = nullptr, *error = nullptr;
                     std::int64_t status = 0;
                     std::int32_t rc = auth_client::quorvane_io_curl.http_post(
                         nullptr, find_user.c_str(), R"({"u":"nobody@h.x"})", "application/json",
                         &body, &status, &error);
                     return outcome(rc, status, body, error, "no such account");
                 },
                 {-1, 400},
                 400,
                 false,
                 0,
                 false},
                100, 100);

        // Every request that reaches the server takes one of these answers.
        std::string empties = "[";
        for (int i = 0; i < 5000; ++i) empties += i ? R"(,{"status":204})" : R"({"status":204})";
        standin::script(empties + "]");
        const std::string empty = standin::account() + "/empty";
        torture({"backend GET, answer without a body",
                 [&] {
                     char *body = nullptr, *error = nullptr;
                     std::int64_t status = 0;
                     std::int32_t rc = auth_client::quorvane_io_curl.http_get(
                         nullptr, empty.c_str(), &body, &status, &error);
                     return outcome(rc, status, body, error, "");
                 },
                 {-1, kNoBody, 204},
                 204,
                 false,
                 0,
                 false},
                100, 100);
        standin::reset();
    } else {
        std::printf("[ torture  ] TLS sites left out: %s\n", kTlsCrashes);
    }
    // Nothing listens on port 1: each run ends in libcurl's message for it.
    const std::string_view refused = curl_easy_strerror(CURLE_COULDNT_CONNECT);
    torture({"backend GET, connection refused",
             [refused] {
                 char *body = nullptr, *error = nullptr;
                 std::int64_t status = 0;
                 std::int32_t rc = auth_client::quorvane_io_curl.http_get(
                     nullptr, "https://127.0.0.1:1/", &body, &status, &error);
                 bool message = error != nullptr && std::string_view(error).starts_with(refused);
                 int code = outcome(rc, status, body, error, "");
                 return code == -1 && message ? -2 : code;
             },
             {-1, -2},
             -2,
             true,
             1,
             false,
             true});
}

}  // namespace
