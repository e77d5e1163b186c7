// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "auth-client.h"
#include "scripted-backend.h"
#include "service-urls.h"

namespace {

// Drives auth_login, auth_register and auth_parse_login_response against scripted HTTP answers and
// checks what they leave behind. A typical test queues answers on a ScriptedBackend, makes the
// call, then compares the return code with the error, result, token and user id texts, and often
// the recorded requests too. Those texts sit in buffers that outlive a call, so old values can
// show up after the next one, and some tests plant stale text to catch that. An answer has to be
// queued before the call that consumes it.
constexpr char kLoginUrl[] = ACCOUNT_API_BASE "/api/User/LogIn";
constexpr char kRegisterUrl[] = ACCOUNT_API_BASE "/api/User/Register";

// Owns copies of the texts, because the getters point into buffers that the next call rewrites.
// The tables fill it by position, so the field order matters: {1, "wrong password", "", "", ""} is
// a code, an error and three empty texts.
struct Outcome {
    int code;
    std::string error, result, token, user_id;
};

// In outcome(auth_login(...)) the argument is evaluated before this body runs, so the getters
// already see the state that call left.
Outcome outcome(int code) {
    return {code, auth_last_error(), auth_result(), auth_get_token(), auth_get_user_id()};
}

void expect_outcome(const Outcome &got, const Outcome &want) {
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.token, want.token);
    EXPECT_EQ(got.user_id, want.user_id);
}

// The password holds a quote and a backslash, the two printable characters JSON must escape: p"w\d
// has to travel as p\"w\\d.
TEST(Login, SendsTheCredentialsAsJson) {
    test::ScriptedBackend backend;
    backend.expect(test::ok(200, "{}"));
    EXPECT_EQ(auth_login("a@b.c", R"(p"w\d)"), 0);
    ASSERT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.requests[0].method, "POST");
    EXPECT_EQ(backend.requests[0].url, kLoginUrl);
    EXPECT_EQ(backend.requests[0].content_type, "application/json");
    EXPECT_EQ(backend.requests[0].body, R"({"u":"a@b.c","p":"p\"w\\d"})");
}

TEST(Login, StatusRules) {
    struct {
        std::int64_t status;
        const char *body;
        Outcome want;
    } cases[] = {
        {200,
         R"({"token":"tk","userId":"42","extra":1})",
         {0, "", R"({"token":"tk","userId":"42","extra":1})", "tk", "42"}},
        {200, "not json", {0, "", "not json", "", ""}},
        {400, "wrong password", {1, "wrong password", "", "", ""}},
        {500, "boom", {-1, "LogIn: unexpected HTTP 500", "boom", "", ""}},
        {204, "", {-1, "LogIn: unexpected HTTP 204", "", "", ""}},
        {0, "", {-1, "LogIn: unexpected HTTP 0", "", "", ""}},
        {-1, "partial", {-1, "", "partial", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        test::ScriptedBackend backend;
        backend.expect(test::ok(c.status, c.body));
        expect_outcome(outcome(auth_login("a@b.c", "pw")), c.want);
    }
}

TEST(Login, LongRefusalIsCutToTheErrorBuffer) {
    test::ScriptedBackend backend;
    std::string body(3000, 'r');
    backend.expect(test::ok(400, body));
    EXPECT_EQ(auth_login("a@b.c", "pw"), 1);
    // One byte of the buffer goes to the terminator, so at most AUTH_CLIENT_ERROR_SIZE - 1 bytes
    // of the refusal survive.
    EXPECT_EQ(std::string(auth_last_error()), body.substr(0, AUTH_CLIENT_ERROR_SIZE - 1));
    EXPECT_STREQ(auth_result(), "");
}

TEST(Login, TransportFailureKeepsTheBackendMessage) {
    test::ScriptedBackend backend;
    // A non-zero rc with neither status nor body: the call fails before any status rule applies,
    // and the error text is all there is to report.
    backend.expect({1, {}, {}, "Could not resolve host"});
    expect_outcome(outcome(auth_login("a@b.c", "pw")), {-1, "Could not resolve host", "", "", ""});
}

TEST(Login, ReadsOnlyTopLevelStringFields) {
    struct {
        const char *body;
        const char *token;
        const char *user_id;
    } cases[] = {
        {R"({"token":"tk","userId":7})", "tk", ""},
        {R"({"token":7,"userId":"u"})", "", "u"},
        {R"({"token":null,"userId":true})", "", ""},
        {R"({"token":["a"],"userId":{"x":"y"}})", "", ""},
        {R"({"token":"first","token":"second"})", "first", ""},
        {R"({"session":{"token":"nested"}})", "", ""},
        {R"({"Token":"case","userid":"case"})", "", ""},
        {R"({"tok\u0065n":"escaped key","userId":"a\u00e9\n"})", "escaped key", "a\xc3\xa9\n"},
        // A string holding U+0000 would pass for its first bytes as a C text.
        {R"({"token":"before\u0000after","userId":"u\u0000v"})", "", ""},
        {R"({"token":"\u0000"})", "", ""},
        {"[1,2]", "", ""},
        {"42", "", ""},
        {R"({"token":"tk",})", "", ""},              // trailing comma
        {"\xef\xbb\xbf{\"token\":\"tk\"}", "", ""},  // byte-order mark
        {R"({"token":"tk"} x)", "", ""},             // text after the value
        {"{\"token\":\"\xff\"}", "", ""},            // invalid UTF-8
        {"", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        test::ScriptedBackend backend;
        backend.expect(test::ok(200, c.body));
        EXPECT_EQ(auth_login("a@b.c", "pw"), 0);
        EXPECT_STREQ(auth_get_token(), c.token);
        EXPECT_STREQ(auth_get_user_id(), c.user_id);
        EXPECT_STREQ(auth_result(), c.body);
    }
}

TEST(Login, FieldsAreCutToTheirBuffers) {
    test::ScriptedBackend backend;
    std::string token(5000, 't');
    std::string user(300, 'u');
    backend.expect(test::ok(200, R"({"token":")" + token + R"(","userId":")" + user + "\"}"));
    EXPECT_EQ(auth_login("a@b.c", "pw"), 0);
    EXPECT_EQ(std::string(auth_get_token()), token.substr(0, AUTH_CLIENT_TOKEN_SIZE - 1));
    EXPECT_EQ(std::string(auth_get_user_id()), user.substr(0, AUTH_CLIENT_USER_ID_SIZE - 1));
}

// The token stands at the front, well before the cut, and is still not read: the cut removes the
// closing quote and brace, and what remains is no longer valid JSON.
TEST(Login, AnswerLongerThanTheResultBufferIsReadCut) {
    std::string answer = R"({"token":"tk","pad":")" + std::string(70000, 'x') + "\"}";
    test::ScriptedBackend backend;
    backend.expect(test::ok(200, answer));
    EXPECT_EQ(auth_login("a@b.c", "pw"), 0);
    EXPECT_STREQ(auth_get_token(), "");
    EXPECT_EQ(std::string(auth_result()), answer.substr(0, AUTH_CLIENT_RESULT_SIZE - 1));

    // Handed in directly, the same text is read whole.
    EXPECT_EQ(auth_parse_login_response(answer.c_str()), 0);
    // Found although the stored result is cut again, so the fields have to come from the full
    // argument and not from the buffer's shortened copy.
    EXPECT_STREQ(auth_get_token(), "tk");
    EXPECT_EQ(std::string(auth_result()), answer.substr(0, AUTH_CLIENT_RESULT_SIZE - 1));
}

TEST(Login, MissingArgumentsSendNothing) {
    struct {
        const char *email, *password, *error;
    } cases[] = {
        {nullptr, nullptr, "email is required"}, {"", "pw", "email is required"},
        {nullptr, "pw", "email is required"},    {"a@b.c", nullptr, "password is required"},
        {"a@b.c", "", "password is required"},
    };
    for (const auto &c : cases) {
        test::ScriptedBackend backend;
        auth_set_error("stale");
        EXPECT_EQ(auth_login(c.email, c.password), -1);
        EXPECT_STREQ(auth_last_error(), c.error);
        EXPECT_EQ(auth_register(c.email, c.password), -1);
        EXPECT_STREQ(auth_last_error(), c.error);
        EXPECT_TRUE(backend.requests.empty());
    }
}

TEST(Login, ArgumentInASessionBufferIsSeenEmpty) {
    test::ScriptedBackend backend;
    backend.expect(test::ok(200, R"({"token":"tk"})"));
    ASSERT_EQ(auth_login("a@b.c", "pw"), 0);
    // The password argument points at the start of the token buffer. A call empties its buffers
    // before it reads its arguments, so "tk" has become "" by then, and the login is refused
    // without a second request.
    EXPECT_EQ(auth_login("a@b.c", auth_get_token()), -1);
    EXPECT_STREQ(auth_last_error(), "password is required");
    EXPECT_EQ(backend.requests.size(), 1u);
}

TEST(Login, RequestThatWouldBeCutIsNotSent) {
    std::string email(254, 'e');
    email.replace(250, 4, "@h.x");
    std::string password(300, 'p');
    test::ScriptedBackend backend;
    backend.expect(test::ok(200, "{}"));
    EXPECT_EQ(auth_login(email.c_str(), password.c_str()), 0);
    ASSERT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.requests[0].body, R"({"u":")" + email + R"(","p":")" + password + "\"}");

    // With this address, 1024 bytes hold the body and its terminator up to a
    // password of 1003 bytes, of 501 quotes (\") or of 167 control bytes
    // (\u0001), whatever its last byte is.
    std::string too_long[] = {std::string(2000, 'p'), std::string(1004, 'p'), std::string(502, '"'),
                              std::string(168, '\x01')};
    for (const std::string &pw : too_long) {
        EXPECT_EQ(auth_login("a@b.c", pw.c_str()), -1);
        EXPECT_STREQ(auth_last_error(), "request too long");
        EXPECT_EQ(auth_register("a@b.c", pw.c_str()), -1);
        EXPECT_STREQ(auth_last_error(), "request too long");
    }
    EXPECT_EQ(backend.requests.size(), 1u);

    for (const std::string &pw :
         {std::string(1003, 'p'), std::string(501, '"'), std::string(167, '\x01')}) {
        backend.expect(test::ok(200, "{}"));
        EXPECT_EQ(auth_login("a@b.c", pw.c_str()), 0);
        EXPECT_GE(backend.requests.back().body.size(), 1022u);  // of 1023 at most
    }
    EXPECT_EQ(backend.requests.size(), 4u);
}

// A non-empty token completes the registration, so only one answer is queued and a follow-up login
// would break the request count.
TEST(Register, TokenInTheAnswerEndsTheCall) {
    test::ScriptedBackend backend;
    backend.expect(test::ok(200, R"({"token":"tk","userId":"u1"})"));
    expect_outcome(outcome(auth_register("a@b.c", "pw")),
                   {0, "", R"({"token":"tk","userId":"u1"})", "tk", "u1"});
    ASSERT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.requests[0].url, kRegisterUrl);
    EXPECT_EQ(backend.requests[0].body, R"({"u":"a@b.c","p":"pw"})");
}

TEST(Register, AcceptedWithoutTokenLogsInWithTheSameCredentials) {
    const char *answers[] = {R"({"userId":"u1"})", "",  "created", R"({"token":""})",
                             R"({"token":5})",     "[]"};
    for (const char *answer : answers) {
        SCOPED_TRACE(answer);
        test::ScriptedBackend backend;
        backend.expect(test::ok(200, answer));
        backend.expect(test::ok(200, R"({"token":"tk","userId":"u2"})"));
        expect_outcome(outcome(auth_register("a@b.c", "pw")),
                       {0, "", R"({"token":"tk","userId":"u2"})", "tk", "u2"});
        ASSERT_EQ(backend.requests.size(), 2u);
        EXPECT_EQ(backend.requests[1].url, kLoginUrl);
        EXPECT_EQ(backend.requests[1].body, R"({"u":"a@b.c","p":"pw"})");
    }
}

TEST(Register, FallBackLoginSendsTheCredentialsRegistered) {
    // Arguments inside the result buffer, which the registration's answer
    // rewrites before the login.
    ASSERT_EQ(auth_parse_login_response("--a@b.c"), -1);
    // The failed parse still leaves its text in the result buffer. Starting two bytes in avoids
    // the first byte, which is cleared when a call begins. The registration's answer "{}" then
    // puts its terminator at offset 2, so an e-mail read again from here would be empty.
    const char *email = auth_result() + 2;
    test::ScriptedBackend backend;
    backend.expect(test::ok(200, "{}"));
    backend.expect(test::ok(200, R"({"token":"tk"})"));
    EXPECT_EQ(auth_register(email, "pw"), 0);
    ASSERT_EQ(backend.requests.size(), 2u);
    EXPECT_EQ(backend.requests[0].body, R"({"u":"a@b.c","p":"pw"})");
    EXPECT_EQ(backend.requests[1].body, backend.requests[0].body);
}

// The registration succeeded, yet a failed login decides the code and the texts: "u1" must be
// gone, and the message names LogIn rather than Register.
TEST(Register, FallBackLoginOutcomeReplacesEverything) {
    test::ScriptedBackend backend;
    backend.expect(test::ok(200, R"({"userId":"u1"})"));
    backend.expect(test::ok(400, "wrong password"));
    expect_outcome(outcome(auth_register("a@b.c", "pw")), {1, "wrong password", "", "", ""});

    backend.expect(test::ok(200, R"({"userId":"u1"})"));
    backend.expect(test::ok(503, "later"));
    expect_outcome(outcome(auth_register("a@b.c", "pw")),
                   {-1, "LogIn: unexpected HTTP 503", "later", "", ""});
}

// Only a 200 leads on to the login. Even 201 is an error here, and a 400 returns 1 with the body
// as the error text.
TEST(Register, OtherStatusesMakeNoLoginRequest) {
    struct {
        std::int64_t status;
        Outcome want;
    } cases[] = {
        {400, {1, "already registered", "", "", ""}},
        {500, {-1, "Register: unexpected HTTP 500", "already registered", "", ""}},
        {201, {-1, "Register: unexpected HTTP 201", "already registered", "", ""}},
    };
    for (const auto &c : cases) {
        test::ScriptedBackend backend;
        backend.expect(test::ok(c.status, "already registered"));
        expect_outcome(outcome(auth_register("a@b.c", "pw")), c.want);
        EXPECT_EQ(backend.requests.size(), 1u);
    }
}

TEST(ParseLoginResponse, ReadsTheHostsOwnAnswer) {
    struct {
        const char *json;
        Outcome want;
    } cases[] = {
        {R"({"token":"tk"})", {0, "", R"({"token":"tk"})", "tk", ""}},
        {R"({"token":"tk","userId":"u"})", {0, "", R"({"token":"tk","userId":"u"})", "tk", "u"}},
        {"[1,2]", {0, "", "[1,2]", "", ""}},
        {"42", {0, "", "42", "", ""}},
        {"nope", {-1, "JSON parse failed", "nope", "", ""}},
        {R"({"token":"tk"} trailing)",
         {-1, "JSON parse failed", R"({"token":"tk"} trailing)", "", ""}},
        {"", {-1, "json is required", "", "", ""}},
        {nullptr, {-1, "json is required", "", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json ? c.json : "NULL");
        auth_parse_error("stale");
        expect_outcome(outcome(auth_parse_login_response(c.json)), c.want);
    }
}

}  // namespace
