// SPDX-License-Identifier: MIT
// The password and the passcode a caller hands over go into the request and
// nowhere else: no text the library writes itself (its messages, and the
// buffers it fills) holds any piece of them, whatever the outcome. The
// scripted service answers never echo them, so whatever turns up in the
// buffers was put there by the library.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth-client.h"
#include "curl-entries.h"
#include "scripted-backend.h"
#include "secret-check.h"

namespace {

using test::kPasscode;
using test::kPassword;

const std::string kLongPassword = std::string(kPassword) + std::string(1200, 'p');
const std::string kLongPasscode = std::string(kPasscode) + std::string(1200, '%');

struct Operation {
    const char *name;
    int (*call)();
};

const Operation kWithSecrets[] = {
    {"login", [] { return auth_login("u@h.x", kPassword); }},
    {"register", [] { return auth_register("u@h.x", kPassword); }},
    {"check passcode", [] { return auth_check_passcode("u@h.x", kPasscode); }},
    {"update password", [] { return auth_update_password("u@h.x", kPassword, kPasscode); }},
};

TEST(Secrets, StayOutOfEveryOutcomeOfTheService) {
    struct {
        const char *name;
        test::Answer answer;
    } answers[] = {
        {"200 with a session", test::ok(200, R"({"token":"tk","userId":"id"})")},
        {"200 without a session", test::ok(200, "{}")},
        {"200 not JSON", test::ok(200, "plain")},
        {"400", test::ok(400, "refused")},
        {"500", test::ok(500, "oops")},
        {"204 without a body", {0, 204, {}, {}}},
        {"no status", {0, {}, "body", {}}},
        {"failure with a message", {1, {}, {}, "connection refused"}},
        {"failure without a message", {1, {}, {}, {}}},
    };
    for (const auto &a : answers) {
        for (const auto &op : kWithSecrets) {
            SCOPED_TRACE(std::string(op.name) + ", " + a.name);
            test::ScriptedBackend backend;
            backend.expect(a.answer);
            backend.expect(a.answer);  // for the login after a registration
            op.call();
            test::expect_no_secret();
        }
    }
}

TEST(Secrets, StayOutOfRefusalsBeforeAnythingIsSent) {
    struct {
        const char *name;
        int (*call)();
    } cases[] = {
        {"missing e-mail, login", [] { return auth_login("", kPassword); }},
        {"missing e-mail, register", [] { return auth_register(nullptr, kPassword); }},
        {"missing e-mail, check", [] { return auth_check_passcode("", kPasscode); }},
        {"missing e-mail, update",
         [] { return auth_update_password(nullptr, kPassword, kPasscode); }},
        {"missing password, update", [] { return auth_update_password("u@h.x", "", kPasscode); }},
        {"missing passcode, update",
         [] { return auth_update_password("u@h.x", kPassword, nullptr); }},
        {"body too long, login", [] { return auth_login("u@h.x", kLongPassword.c_str()); }},
        {"body too long, register", [] { return auth_register("u@h.x", kLongPassword.c_str()); }},
        {"body too long, update",
         [] { return auth_update_password("u@h.x", kLongPassword.c_str(), kPasscode); }},
        {"URL too long, check", [] { return auth_check_passcode("u@h.x", kLongPasscode.c_str()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedBackend backend;
        EXPECT_EQ(c.call(), -1);
        EXPECT_TRUE(backend.requests.empty());
        test::expect_no_secret();
    }
}

TEST(Secrets, StayOutOfAMissingTransportEntry) {
    for (const auto &op : kWithSecrets) {
        SCOPED_TRACE(op.name);
        const auth_io empty_table = {nullptr, nullptr, nullptr, nullptr};
        auth_set_io(&empty_table);
        EXPECT_EQ(op.call(), -1);
        test::expect_no_secret();
        auth_set_io(nullptr);
    }
}

// The built-in backend's failure messages carry libcurl's detail, which names
// hosts and what servers said. A detail that quoted the query (a passcode
// travels in it) or the body (a password does) would be left out.
TEST(Secrets, TransportMessagesQuoteNeitherQueryNorBody) {
    const std::string url = std::string("https://h.x/c?username=u%40h.x&passcode=") + kPasscode;
    const std::string body = std::string(R"({"u":"u@h.x","p":")") + kPassword + R"("})";
    const struct {
        const char *details;
        const char *body;
        std::string message;
    } cases[] = {
        {"Could not resolve host: h.x", nullptr, "Text (Could not resolve host: h.x)"},
        {"", nullptr, "Text"},
        {"Text", nullptr, "Text"},
        {"Failed GET of username=u%40h.x&passcode=Kx4!pc2RvNeJ", nullptr, "Text"},
        {"Failed POST of {\"u\":\"u@h.x\",\"p\":\"Zq9#pw7TlMxW\"}", body.c_str(), "Text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.details);
        auth_client::HeapText message(
            auth_client::curl_failure_message("Text", c.details, url.c_str(), c.body));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message.get(), c.message);
    }
}

}  // namespace
