// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "auth-client.h"
#include "encoders.h"
#include "scripted-backend.h"
#include "service-urls.h"

namespace {

// Checks the URL encoder and the four password recovery calls: finding a user, sending a passcode,
// checking it and updating the password. The calls run against a ScriptedBackend, which shows both
// what was sent and how each answer becomes a return code and an error text. Two calls put their
// arguments in a query string and two in a JSON body, so escaping and length limits are tested for
// both forms. This base is a std::string so that + can join paths to it.
const std::string kAaa = AAA_API_BASE;

// Works byte by byte with upper-case hex digits, so a lone 0xC3 becomes %C3 even though it is not
// valid UTF-8 by itself. A space becomes %20, not a plus sign.
TEST(UrlEncode, KeepsUnreservedBytesAndEscapesTheRest) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"a b", "a%20b"},
        {"x+y@h.x", "x%2By%40h.x"},
        {"A-z_0.9~", "A-z_0.9~"},
        {"\xc3", "%C3"},
        {"/", "%2F"},
        {"%&=?#\x7f\x01", "%25%26%3D%3F%23%7F%01"},
        {"\xff\x80", "%FF%80"},
        {"", ""},
    };
    for (const auto &c : cases) {
        auth_client::HeapText encoded = auth_client::url_encode(c.in);
        ASSERT_NE(encoded, nullptr);
        EXPECT_STREQ(encoded.get(), c.out);
    }
}

TEST(Recovery, RequestsGoOutAsTheServiceExpects) {
    test::ScriptedBackend backend;
    // One answer per call below; a call without one would get the backend's failure answer and not
    // return 0.
    for (int i = 0; i < 4; ++i) backend.expect(test::ok(200, "{}"));
    EXPECT_EQ(auth_find_user("a@h.x"), 0);
    EXPECT_EQ(auth_send_passcode("a+b@h.x"), 0);
    EXPECT_EQ(auth_check_passcode("u@h.x", "12 34"), 0);
    EXPECT_EQ(auth_update_password("u@h.x", "n\"ew", "1234"), 0);

    ASSERT_EQ(backend.requests.size(), 4u);
    const auto &r = backend.requests;
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].url, kAaa + "/api/AAA/FindUser");
    EXPECT_EQ(r[0].body, R"({"u":"a@h.x"})");
    EXPECT_EQ(r[0].content_type, "application/json");
    EXPECT_EQ(r[1].method, "GET");
    // The plus sign has to be escaped, as form decoding reads a bare + in a query as a space.
    EXPECT_EQ(r[1].url, kAaa + "/api/AAA/SentPassCode?username=a%2Bb%40h.x");
    EXPECT_EQ(r[2].method, "GET");
    EXPECT_EQ(r[2].url, kAaa + "/api/AAA/CheckPassCode?username=u%40h.x&passcode=12%2034");
    EXPECT_EQ(r[3].method, "POST");
    EXPECT_EQ(r[3].url, kAaa + "/api/AAA/UpdatePassword");
    EXPECT_EQ(r[3].body, R"({"u":"u@h.x","p":"n\"ew","c":"1234"})");
    EXPECT_EQ(r[3].content_type, "application/json");
}

// Runs one recovery operation with fixed, valid arguments.
using Operation = int (*)();
// These wrappers take no arguments, so calls with different parameter lists fit one function
// pointer type and can share a table.
int find() { return auth_find_user("u@h.x"); }
int send() { return auth_send_passcode("u@h.x"); }
int check() { return auth_check_passcode("u@h.x", "123456"); }
int update() { return auth_update_password("u@h.x", "new-pass1", "123456"); }

// A 400 is an ordinary "no" for find and check, which return 1 with an empty error, but a failure
// for send and update, which return -1 and name the status. Unlike in a login, the body never
// becomes the error text.
TEST(Recovery, StatusRules) {
    struct {
        const char *name;
        Operation run;
        std::int64_t status;
        int code;
        const char *error;
    } cases[] = {
        {"find 200", find, 200, 0, ""},
        {"find 400", find, 400, 1, ""},
        {"find 404", find, 404, -1, "FindUser: unexpected HTTP 404"},
        {"send 200", send, 200, 0, ""},
        {"send 400", send, 400, -1, "SentPassCode: HTTP 400"},
        {"send 500", send, 500, -1, "SentPassCode: HTTP 500"},
        {"check 200", check, 200, 0, ""},
        {"check 400", check, 400, 1, ""},
        {"check 401", check, 401, -1, "CheckPassCode: unexpected HTTP 401"},
        {"update 200", update, 200, 0, ""},
        {"update 400", update, 400, -1, "UpdatePassword: HTTP 400"},
        {"update 204", update, 204, -1, "UpdatePassword: HTTP 204"},
        {"no status", update, -1, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedBackend backend;
        backend.expect(test::ok(c.status, "the body"));
        EXPECT_EQ(c.run(), c.code);
        EXPECT_STREQ(auth_last_error(), c.error);
        EXPECT_STREQ(auth_result(), "the body");  // every answer's body stays
        EXPECT_STREQ(auth_get_token(), "");
    }
}

TEST(Recovery, TransportFailureKeepsTheBackendMessage) {
    for (Operation run : {find, send, check, update}) {
        test::ScriptedBackend backend;
        backend.expect({1, {}, {}, "Couldn't connect to server"});
        EXPECT_EQ(run(), -1);
        EXPECT_STREQ(auth_last_error(), "Couldn't connect to server");
    }
}

// The order is e-mail, password, passcode. Rows with several arguments missing prove it: the
// update with three nulls must complain about the e-mail alone.
TEST(Recovery, ArgumentsAreCheckedInOrderBeforeAnythingIsSent) {
    test::ScriptedBackend backend;
    struct {
        Operation run;
        const char *error;
    } calls[] = {
        {[] { return auth_find_user(nullptr); }, "email is required"},
        {[] { return auth_find_user(""); }, "email is required"},
        {[] { return auth_send_passcode(nullptr); }, "email is required"},
        {[] { return auth_check_passcode("", ""); }, "email is required"},
        {[] { return auth_check_passcode("u@h.x", nullptr); }, "passcode is required"},
        {[] { return auth_update_password(nullptr, nullptr, nullptr); }, "email is required"},
        {[] { return auth_update_password("u@h.x", "", nullptr); }, "password is required"},
        {[] { return auth_update_password("u@h.x", "pw", ""); }, "passcode is required"},
    };
    for (const auto &c : calls) {
        // Renewed before each call, since neighbouring rows expect the same message and a leftover
        // one would pass for it.
        auth_set_error("stale");
        EXPECT_EQ(c.run(), -1);
        EXPECT_STREQ(auth_last_error(), c.error);
    }
    EXPECT_TRUE(backend.requests.empty());
}

TEST(Recovery, RequestThatWouldBeCutIsNotSent) {
    // The longest e-mail address whose URL still fits AUTH_CLIENT_URL_SIZE - 1 bytes, and one more.
    const std::size_t send_room =
        AUTH_CLIENT_URL_SIZE - 1 - (kAaa + "/api/AAA/SentPassCode?username=").size();
    const std::size_t check_room =
        AUTH_CLIENT_URL_SIZE - 1 -
        (kAaa + "/api/AAA/CheckPassCode?username=&passcode=123456").size();
    std::string fits_send(send_room, 'e'), fits_check(check_room, 'e');
    std::string escaped_send(send_room / 3 + 1, '@');  // each '@' takes 3 bytes

    test::ScriptedBackend backend;
    backend.expect(test::ok(200, ""));
    backend.expect(test::ok(200, ""));
    EXPECT_EQ(auth_send_passcode(fits_send.c_str()), 0);
    EXPECT_EQ(auth_check_passcode(fits_check.c_str(), "123456"), 0);
    ASSERT_EQ(backend.requests.size(), 2u);
    EXPECT_EQ(backend.requests[0].url.size(), 2047u);
    EXPECT_EQ(backend.requests[1].url.size(), 2047u);

    std::string long_send = fits_send + "e", long_check = fits_check + "e";
    std::string long_body(600, 'e');
    std::string long_password(1100, 'p');
    std::function<int()> refused[] = {
        [&] { return auth_send_passcode(long_send.c_str()); },
        [&] { return auth_send_passcode(escaped_send.c_str()); },
        [&] { return auth_check_passcode(long_check.c_str(), "123456"); },
        [&] { return auth_check_passcode("u@h.x", long_check.c_str()); },
        [&] { return auth_find_user(long_body.c_str()); },
        [&] { return auth_update_password("u@h.x", long_password.c_str(), "123456"); },
    };
    for (const auto &run : refused) {
        auth_set_error("stale");
        EXPECT_EQ(run(), -1);
        EXPECT_STREQ(auth_last_error(), "request too long");
    }
    EXPECT_EQ(backend.requests.size(), 2u);
}

}  // namespace
