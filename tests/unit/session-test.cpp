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
    EXPECT_EQ(std::string(auth_last_error()), long_text.substr(0, 1023));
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

}  // namespace
