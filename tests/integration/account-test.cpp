// SPDX-License-Identifier: MIT
// Login and registration end to end: the library as a host uses it, with the
// built-in backend, against the stand-in account service.
#include <gtest/gtest.h>

#include <string>

#include "auth-client.h"
#include "integration-test.h"
#include "libcurl-reference.h"
#include "standin.h"

namespace {

class Account : public test::IntegrationTest {};

bool is_hex_token(const std::string &token) {
    return token.size() == 32 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(Account, RegisterLogsInWhenTheServiceOpensNoSession) {
    EXPECT_EQ(auth_register("ada@example.com", "correct-horse-7"), 0);
    EXPECT_STREQ(auth_last_error(), "");
    EXPECT_TRUE(is_hex_token(auth_get_token())) << auth_get_token();
    EXPECT_STRNE(auth_get_user_id(), "");

    auto requests = standin::requests();
    // One auth_register() call makes two requests, in this order. ASSERT stops the test on another
    // count, since the indexing below would run past the end.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/User/Register");
    EXPECT_EQ(requests[1].target, "/api/User/LogIn");
    for (const auto &r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.body, R"({"u":"ada@example.com","p":"correct-horse-7"})");
    }
}

TEST_F(Account, LoginRequestGoesOutExactly) {
    ASSERT_EQ(auth_register("ada@example.com", "pw\"1"), 0);
    // Drops the two requests the registration made, so that the count below is of the login alone.
    standin::reset();
    standin::script(R"([{"body":"{\"token\":\"tk\",\"userId\":\"u-9\"}"}])");
    EXPECT_EQ(auth_login("ada@example.com", "pw\"1"), 0);
    auto requests = standin::requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head,
              "POST /api/User/LogIn HTTP/1.1\r\nHost: " + standin::authority(standin::account()) +
                  "\r\nAccept: */*\r\n"
                  "Content-Type: application/json\r\nContent-Length: 35\r\n\r\n");
    // The quote in the password travels as backslash and quote, which makes the body 35 bytes
    // long, the Content-Length expected above.
    EXPECT_EQ(requests[0].body, R"({"u":"ada@example.com","p":"pw\"1"})");
    EXPECT_STREQ(auth_get_token(), "tk");
    EXPECT_STREQ(auth_get_user_id(), "u-9");
}

TEST_F(Account, LoginOutcomes) {
    ASSERT_EQ(auth_register("bob@example.com", "s3cret!"), 0);
    // Copied now, because the logins below replace the library's text; a later login must give the
    // same id.
    std::string user_id = auth_get_user_id();

    EXPECT_EQ(auth_login("bob@example.com", "s3cret!"), 0);
    EXPECT_TRUE(is_hex_token(auth_get_token()));
    EXPECT_EQ(auth_get_user_id(), user_id);
    EXPECT_NE(std::string(auth_result()).find("\"token\""), std::string::npos);

    // A refusal is 1, not -1, and it must also wipe the token and the result the successful login
    // just left.
    EXPECT_EQ(auth_login("bob@example.com", "wrong"), 1);
    EXPECT_STREQ(auth_last_error(), "wrong e-mail or password");
    EXPECT_STREQ(auth_result(), "");
    EXPECT_STREQ(auth_get_token(), "");

    EXPECT_EQ(auth_register("bob@example.com", "other1"), 1);
    EXPECT_STREQ(auth_last_error(), "an account with this e-mail address already exists");

    // An unexpected status is a failure, -1, and unlike the refusal above it keeps the service's
    // body in auth_result().
    EXPECT_EQ(auth_login("bob@unavailable.test", "s3cret!"), -1);
    EXPECT_STREQ(auth_last_error(), "LogIn: unexpected HTTP 500");
    EXPECT_STREQ(auth_result(), "internal server error");
}

TEST_F(Account, LongAnswerKeepsItsFirstBytesAndNulEndsIt) {
    // The answers are used in order, one per login. The first body is far longer than the result
    // buffer, which keeps one byte for its terminator; the second holds a zero byte, so "cd" is
    // not seen.
    standin::script(R"([{"status":500,"stream_bytes":100000},{"status":500,"body":"ab\u0000cd"}])");
    EXPECT_EQ(auth_login("a@b.c", "pw"), -1);
    EXPECT_EQ(std::string(auth_result()), std::string(AUTH_CLIENT_RESULT_SIZE - 1, 'x'));
    EXPECT_EQ(auth_login("a@b.c", "pw"), -1);
    EXPECT_STREQ(auth_result(), "ab");
}

TEST_F(Account, TransportFailureShowsLibcurlsText) {
    // The one slow test: the service says nothing for longer than the limit.
    const std::string late = R"([{"delay":40,"body":"{}"}])";
    standin::script(late);
    EXPECT_EQ(auth_login("a@b.c", "pw"), -1);
    EXPECT_STREQ(auth_result(), "");
    const std::string error = auth_last_error();
    // libcurl itself, against the same silence, within a shorter limit.
    standin::reset();
    // Scripted again because the library's login has used up the first answer.
    standin::script(late);
    EXPECT_TRUE(test::says_as_libcurl(
        error, test::libcurl_says_when_time_runs_out(standin::account() + "/api/User/LogIn", "{}"),
        CURLE_OPERATION_TIMEDOUT));
}

}  // namespace
