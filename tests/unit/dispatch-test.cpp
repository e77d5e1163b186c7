// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "auth-client.h"
#include "dispatch.h"
#include "libcurl-reference.h"
#include "scripted-backend.h"
#include "session.h"

using auth_client::do_get;
using auth_client::do_post_json;

namespace {

TEST(Dispatch, PassesUrlBodyAndJsonContentType) {
    test::ScriptedBackend backend;
    backend.expect(test::ok(201, "created"));
    EXPECT_EQ(do_post_json("https://h.x/p", R"({"u":"x"})"), 201);
    // Stops the test when no request was recorded, because the lines below index the first one.
    ASSERT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.requests[0].method, "POST");
    EXPECT_EQ(backend.requests[0].url, "https://h.x/p");
    EXPECT_EQ(backend.requests[0].body, R"({"u":"x"})");
    EXPECT_EQ(backend.requests[0].content_type, "application/json");
    EXPECT_STREQ(auth_result(), "created");
    // The answer carried a body and no message, so there is one text to hand back through the
    // release entry.
    EXPECT_EQ(backend.released, 1);
}

TEST(Dispatch, OutcomesOfTheBackendCall) {
    struct {
        const char *name;
        test::Answer answer;
        std::int64_t result;
        const char *error;
        const char *body;  // what auth_result() shows afterwards
        int released;
    } cases[] = {
        {"status and body", {0, 200, "hello", {}}, 200, "", "hello", 1},
        {"any status passes through", {0, 503, "busy", {}}, 503, "", "busy", 1},
        {"no body leaves the result alone", {0, 204, {}, {}}, 204, "", "kept", 0},
        {"no status stored", {0, {}, "partial", {}}, -1, "", "partial", 1},
        {"failure with a message",
         {7, {}, {}, "no route to host"},
         -1,
         "no route to host",
         "kept",
         1},
        {"failure without a message", {-1, {}, {}, {}}, -1, "transport failed", "kept", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedBackend backend;
        auth_cleanup();
        auth_client::write_bounded(auth_client::s_result, {"kept"});

        backend.expect(c.answer);
        EXPECT_EQ(do_get("https://h.x/g"), c.result);
        EXPECT_STREQ(auth_last_error(), c.error);
        EXPECT_STREQ(auth_result(), c.body);
        EXPECT_EQ(backend.released, c.released);
        EXPECT_EQ(backend.requests.at(0).method, "GET");
    }
}

// Both texts must be longer than their buffers for a cut to happen. The terminator takes the last
// byte, hence the - 1, and a cut body still returns its status of 200.
TEST(Dispatch, CutsLongTextsToTheirBuffers) {
    test::ScriptedBackend backend;
    std::string body(70000, 'b');
    std::string message(3000, 'm');
    backend.expect(test::ok(200, body));
    backend.expect({1, {}, {}, message});
    EXPECT_EQ(do_get("https://h.x/g"), 200);
    EXPECT_EQ(std::string(auth_result()), body.substr(0, AUTH_CLIENT_RESULT_SIZE - 1));
    EXPECT_EQ(do_get("https://h.x/g"), -1);
    EXPECT_EQ(std::string(auth_last_error()), message.substr(0, AUTH_CLIENT_ERROR_SIZE - 1));
}

TEST(Dispatch, MissingEntryFailsWithoutCallingAnything) {
    test::ScriptedBackend backend;
    // A change to the table after it was installed counts from the next call on. Entries are
    // checked as they are needed: the POST below succeeds while http_get is still NULL.
    backend.table.http_get = nullptr;
    EXPECT_EQ(do_get("https://h.x/g"), -1);
    EXPECT_STREQ(auth_last_error(), "IO backend not configured (call auth_set_io)");
    EXPECT_TRUE(backend.requests.empty());

    backend.expect(test::ok(200, "{}"));
    EXPECT_EQ(do_post_json("https://h.x/p", "{}"), 200);

    backend.table.http_post = nullptr;
    EXPECT_EQ(do_post_json("https://h.x/p", "{}"), -1);
    EXPECT_STREQ(auth_last_error(), "IO backend not configured (call auth_set_io)");
    EXPECT_EQ(backend.requests.size(), 1u);
}

TEST(Dispatch, WithoutReleaseEntryTextsGoBackToFree) {
    // The texts are malloc'd; a leak here shows up under the leak checker.
    test::ScriptedBackend backend;
    backend.table.free_buf = nullptr;
    backend.expect(test::ok(200, "body"));
    backend.expect({1, {}, {}, "message"});
    // One call returns a body and the next a message, so both kinds of text are given back without
    // a release entry.
    EXPECT_EQ(do_get("https://h.x/g"), 200);
    EXPECT_EQ(do_get("https://h.x/g"), -1);
    EXPECT_STREQ(auth_last_error(), "message");
    EXPECT_EQ(backend.released, 0);
}

TEST(Dispatch, NoTableMeansTheBuiltInBackend) {
    auth_set_io(nullptr);
    // A scheme libcurl does not speak fails at once, without any network.
    EXPECT_EQ(do_get("nosuchscheme://h.x/"), -1);
    EXPECT_TRUE(test::says_as_libcurl(auth_last_error(), test::libcurl_says("nosuchscheme://h.x/"),
                                      CURLE_UNSUPPORTED_PROTOCOL));

    test::ScriptedBackend backend;  // installs itself
    backend.expect(test::ok(200, ""));
    // The request reaches the scripted table, so a table can take over after the built-in backend
    // has been used.
    EXPECT_EQ(do_get("https://h.x/g"), 200);
    EXPECT_EQ(backend.requests.size(), 1u);
}

}  // namespace
