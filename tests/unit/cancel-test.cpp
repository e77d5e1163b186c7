// SPDX-License-Identifier: MIT
// auth_cancel() with a host's own transport, which the library cannot stop:
// the call ends when the transport returns, and reports the cancel then,
// whatever the transport answered, keeping nothing of it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "auth-client.h"

namespace {

// A transport that runs `during` inside each request, then answers 200 with
// `answer`.
struct HookedTransport {
    std::function<void()> during = [] {};
    std::string answer = R"({"token":"t","userId":"u"})";
    int requests = 0;
    int released = 0;
    auth_io table{this, nullptr, &post, &release};

    HookedTransport() { auth_set_io(&table); }
    ~HookedTransport() { auth_set_io(nullptr); }
    HookedTransport(const HookedTransport &) = delete;
    HookedTransport &operator=(const HookedTransport &) = delete;

    static std::int32_t post(void *ctx, const char *, const char *, const char *, char **body_out,
                             std::int64_t *status_out, char **) {
        auto &self = *static_cast<HookedTransport *>(ctx);
        ++self.requests;
        self.during();
        *status_out = 200;
        *body_out = strdup(self.answer.c_str());
        return 0;
    }
    static void release(void *ctx, char *text) {
        ++static_cast<HookedTransport *>(ctx)->released;
        std::free(text);
    }
};

void expect_cancelled(std::int32_t code) {
    EXPECT_EQ(code, -1);
    EXPECT_EQ(auth_last_error_kind(), AUTH_CLIENT_KIND_CANCELLED);
    EXPECT_STREQ(auth_last_error(), "cancelled");
    EXPECT_STREQ(auth_get_token(), "");
    EXPECT_STREQ(auth_get_user_id(), "");
    EXPECT_STREQ(auth_result(), "");
    EXPECT_EQ(auth_last_http_status(), -1);
}

TEST(Cancel, EndsTheCallWhenTheTransportReturns) {
    HookedTransport transport;
    std::int32_t cancelled = -1;
    transport.during = [&] { cancelled = auth_cancel(); };
    expect_cancelled(auth_login("a@b.c", "pw"));
    EXPECT_EQ(cancelled, 1);
    // The answer the transport handed out went back to it all the same.
    EXPECT_EQ(transport.released, 1);

    transport.during = [] {};
    EXPECT_EQ(auth_login("a@b.c", "pw"), 0);
    EXPECT_STREQ(auth_get_token(), "t");
    EXPECT_EQ(auth_last_http_status(), 200);
}

TEST(Cancel, RegisterMakesNoFallBackLogin) {
    HookedTransport transport;
    transport.answer = R"({"userId":"u"})";  // an account, no session: a login would follow
    transport.during = [] { auth_cancel(); };
    expect_cancelled(auth_register("a@b.c", "pw"));
    EXPECT_EQ(transport.requests, 1);
}

TEST(Cancel, FromAnotherThreadWhileTheTransportWaits) {
    HookedTransport transport;
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, released = false;
    transport.during = [&] {
        std::unique_lock<std::mutex> hold(lock);
        inside = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
    };
    std::int32_t cancelled = -1;
    std::thread canceller([&] {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return inside; });
        cancelled = auth_cancel();
        released = true;
        changed.notify_all();
    });
    expect_cancelled(auth_find_user("a@b.c"));
    canceller.join();
    EXPECT_EQ(cancelled, 1);
}

TEST(Cancel, OutsideACallDoesNothing) {
    HookedTransport transport;
    EXPECT_EQ(auth_cancel(), 0);
    // Nor between calls, nor during a local check or a parse.
    EXPECT_EQ(auth_parse_login_response("{}"), 0);
    EXPECT_EQ(auth_cancel(), 0);
    EXPECT_EQ(auth_login("a@b.c", "pw"), 0);
    EXPECT_EQ(auth_last_error_kind(), AUTH_CLIENT_KIND_NONE);
}

}  // namespace
