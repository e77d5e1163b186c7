// Every operation, with each of its heap allocations failing in turn: the
// call must end with one of its documented results, never crash or throw,
// and leave no block behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "auth-client.h"
#include "failing-malloc.h"

namespace {

// A backend that allocates nothing: it hands out static texts, and its
// release entry has nothing to do.
char g_answer[256];
std::int64_t g_status = 200;

std::int32_t static_get(void *, const char *, char **body, std::int64_t *status, char **) {
    *body = g_answer;
    *status = g_status;
    return 0;
}
std::int32_t static_post(void *, const char *, const char *, const char *, char **body,
                         std::int64_t *status, char **) {
    *body = g_answer;
    *status = g_status;
    return 0;
}
void release_nothing(void *, char *) {}
const auth_io kStaticBackend = {nullptr, static_get, static_post, release_nothing};

void answer(std::int64_t status, const char *body) {
    g_status = status;
    std::snprintf(g_answer, sizeof g_answer, "%s", body);
}

struct Torture {
    const char *name;
    std::function<int()> call;
    std::set<int> results_when_memory_fails;
    int result;  // with every allocation granted
    // libcurl and OpenSSL keep some state of their own (per-thread error
    // queues, say) once one of their allocations has failed, so blocks are
    // counted only for calls that stay out of them.
    bool count_blocks = true;
};

// Fails allocation 1, 2, 3 ... of the call in turn, until the call gets
// through without reaching the failing one. With `samples`, only the first
// `samples` allocations and as many spread evenly over the rest are failed:
// an HTTPS request makes tens of thousands (most of them loading the CA
// bundle), too many to fail every one.
void torture(const Torture &t, long samples = 0) {
    SCOPED_TRACE(t.name);
    long start = torture::allocations();
    t.call();  // once whole, so one-time set-up inside libraries is done
    long whole = torture::allocations() - start;
    long stride = samples > 0 && whole > 2 * samples ? whole / samples : 1;
    for (long n = 1;; n += n < samples ? 1 : stride) {
        long before = torture::live_blocks();
        torture::fail_allocation(n);
        int result = t.call();
        bool failed_one = torture::stop_failing();
        if (t.count_blocks) {
            EXPECT_EQ(torture::live_blocks(), before) << "blocks left behind, allocation " << n;
        }
        if (!failed_one) {
            EXPECT_EQ(result, t.result) << t.name << " with all memory granted";
            return;
        }
        EXPECT_TRUE(t.results_when_memory_fails.count(result))
            << "allocation " << n << " failing gave " << result << " (" << auth_last_error() << ")";
    }
}

TEST(AllocationFailure, EncoderWithoutMemoryIsReported) {
    auth_set_io(&kStaticBackend);
    answer(200, "");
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
    auth_set_io(nullptr);
}

TEST(AllocationFailure, OperationsAboveTheTransport) {
    auth_set_io(&kStaticBackend);
    torture({"login", [] {
                 answer(200, R"({"token":"tk","userId":"u"})");
                 return auth_login("a@b.c", "pw");
             }, {0}, 0});
    torture({"parse login response",
             [] { return auth_parse_login_response(R"({"token":"tk","userId":"u"})"); },
             {-1}, 0});
    torture({"send passcode", [] {
                 answer(200, "");
                 return auth_send_passcode("a+b@h.x");
             }, {-1}, 0});
    torture({"check passcode", [] {
                 answer(400, "wrong");
                 return auth_check_passcode("a+b@h.x", "12 34");
             }, {-1}, 1});
    torture({"find user", [] {
                 answer(200, "{}");
                 return auth_find_user("a@b.c");
             }, {0}, 0});
    torture({"update password", [] {
                 answer(200, "{}");
                 return auth_update_password("a@b.c", "pw", "1");
             }, {0}, 0});
    auth_set_io(nullptr);
}

TEST(AllocationFailure, BuiltInBackendOverHttps) {
    if (std::getenv("STANDIN_ACCOUNT") == nullptr) {
        GTEST_SKIP() << "needs the stand-in service: run under tools/sandbox.sh";
    }
    auth_set_io(nullptr);
    ASSERT_EQ(auth_register("torture@h.x", "pw-123"), 0) << auth_last_error();
    // A failed allocation may also cut the answer short, which then does not
    // read as JSON: the login still succeeds, with no token.
    torture({"login over https", [] { return auth_login("torture@h.x", "pw-123"); }, {0, -1}, 0,
             false}, 300);
    torture({"find user over https", [] { return auth_find_user("torture@h.x"); }, {0, -1}, 0,
             false}, 300);
}

}  // namespace
