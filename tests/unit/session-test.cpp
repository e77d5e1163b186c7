// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "auth-client.h"
#include "scripted-backend.h"

namespace {

bool all_buffers_empty() {
    return std::string(auth_last_error()).empty() && std::string(auth_result()).empty() &&
           std::string(auth_get_token()).empty() && std::string(auth_get_user_id()).empty();
}

// Leaves every buffer non-empty through a login answered with a token.
void fill_buffers(test::ScriptedBackend &backend) {
    backend.expect(test::ok(200, R"({"token":"t1","userId":"u1"})"));
    ASSERT_EQ(auth_login("a@b.c", "secret1"), 0);
    auth_set_error("an error");
}

TEST(Session, GettersAreEmptyBeforeAnyCall) {
    // A fresh process: the buffers of this one have been written by others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool fresh = auth_get_token() && auth_get_user_id() && auth_last_error() &&
                         auth_result() && all_buffers_empty();
            std::exit(fresh ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Session, InitReturnsZeroAndChangesNothing) {
    test::ScriptedBackend backend;
    fill_buffers(backend);
    EXPECT_EQ(auth_init(), 0);
    EXPECT_STREQ(auth_get_token(), "t1");
    EXPECT_STREQ(auth_last_error(), "an error");
}

TEST(Session, CleanupEmptiesBuffersAndKeepsTheBackend) {
    test::ScriptedBackend backend;
    fill_buffers(backend);
    auth_cleanup();
    EXPECT_TRUE(all_buffers_empty());

    backend.expect(test::ok(200, R"({"token":"t2"})"));
    EXPECT_EQ(auth_login("a@b.c", "secret1"), 0);
    EXPECT_EQ(backend.requests.size(), 2u);
    EXPECT_STREQ(auth_get_token(), "t2");
}

TEST(Session, SetErrorReplacesOnlyTheErrorText) {
    test::ScriptedBackend backend;
    fill_buffers(backend);

    auth_set_error("replaced");
    EXPECT_STREQ(auth_last_error(), "replaced");
    EXPECT_STREQ(auth_get_token(), "t1");
    EXPECT_STREQ(auth_get_user_id(), "u1");
    EXPECT_STREQ(auth_result(), R"({"token":"t1","userId":"u1"})");

    auth_set_error(nullptr);
    EXPECT_STREQ(auth_last_error(), "replaced");
    auth_set_error("");
    EXPECT_STREQ(auth_last_error(), "");
    EXPECT_STREQ(auth_get_token(), "t1");
}

TEST(Session, SetErrorCutsLongTextsToTheBuffer) {
    std::string long_text(5000, 'e');
    auth_set_error(long_text.c_str());
    EXPECT_EQ(std::string(auth_last_error()), long_text.substr(0, AUTH_CLIENT_ERROR_SIZE - 1));
}

TEST(Session, ParseErrorEmptiesEverythingThenKeepsTheText) {
    test::ScriptedBackend backend;
    for (const char *empty : {static_cast<const char *>(nullptr), ""}) {
        fill_buffers(backend);
        EXPECT_EQ(auth_parse_error(empty), 0);
        EXPECT_TRUE(all_buffers_empty());
    }
    fill_buffers(backend);
    EXPECT_EQ(auth_parse_error("service said no"), 0);
    EXPECT_STREQ(auth_last_error(), "service said no");
    EXPECT_STREQ(auth_get_token(), "");
    EXPECT_STREQ(auth_get_user_id(), "");
    EXPECT_STREQ(auth_result(), "");
}

TEST(Session, CleanupWipesTheBuffersWhole) {
    // Emptying clears a first byte; what stood behind it must go as well.
    test::ScriptedBackend backend;
    fill_buffers(backend);
    auth_cleanup();
    for (const char *text :
         {auth_last_error(), auth_result(), auth_get_token(), auth_get_user_id()}) {
        EXPECT_STREQ(text, "");
        EXPECT_STREQ(text + 1, "");
    }
}

TEST(Session, ArgumentsFurtherIntoABufferAreReadAsTheyStand) {
    // Only a buffer's first byte is cleared when a call begins, so a text
    // that starts further in still holds what it held.
    test::ScriptedBackend backend;
    backend.expect(test::ok(200, "xxa@b.c"));
    backend.expect(test::ok(200, "{}"));
    ASSERT_EQ(auth_login("a@b.c", "pw"), 0);
    EXPECT_EQ(auth_find_user(auth_result() + 2), 0);
    ASSERT_EQ(backend.requests.size(), 2u);
    EXPECT_EQ(backend.requests[1].body, R"({"u":"a@b.c"})");

    auth_set_error("abcdef");
    auth_set_error(auth_last_error() + 2);
    EXPECT_STREQ(auth_last_error(), "cdef");
    EXPECT_EQ(auth_parse_error(auth_last_error() + 1), 0);
    EXPECT_STREQ(auth_last_error(), "def");

    // The text is copied to the start of the result buffer, over itself, and
    // its fields are read all the same.
    EXPECT_EQ(auth_parse_login_response(R"(xx{"token":"tk"})"), -1);  // kept, not JSON
    EXPECT_EQ(auth_parse_login_response(auth_result()), -1);          // at the start: seen empty
    EXPECT_STREQ(auth_last_error(), "json is required");
    EXPECT_EQ(auth_parse_login_response(auth_result() + 2), 0);
    EXPECT_STREQ(auth_result(), R"({"token":"tk"})");
    EXPECT_STREQ(auth_get_token(), "tk");
}

}  // namespace
