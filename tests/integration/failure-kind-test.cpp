// SPDX-License-Identifier: MIT
// The kind and the HTTP status each failure leaves, over the stand-in's
// listeners and answers with the built-in backend (real libcurl, whichever
// release the run loads) and over a host's own transport: the same kind for
// the same fault whatever libcurl's words.
//
// The silent server waits for the time limit, so it is instantiated apart,
// as "Slow/...", in a process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <ostream>
#include <string>

#include "auth-client.h"
#include "dispatch.h"
#include "integration-test.h"
#include "session.h"
#include "standin.h"
#include "status-rules.h"

using namespace auth_client;

namespace {

// Constant arrays rather than strings, so the captureless lambdas in the tables below can use them
// without capturing anything.
constexpr char kEmail[] = "ada@example.com";
constexpr char kPassword[] = "correct-horse-7";
constexpr char kLoginPath[] = "/api/User/LogIn";

// A login as auth_login() makes it, sent to the listener at `base`.
std::int32_t login_at(const std::string &base) {
    // This path goes round auth_login(), so it clears the session itself; the test body has left a
    // failure of kind ANSWER there on purpose.
    reset_session();
    const std::string url = base + kLoginPath;
    // do_post_json() gives the HTTP status, or -1 when no answer was completed, and map_status()
    // turns that into the login's result by the same rules the real login is held to.
    return map_status(do_post_json(url.c_str(), R"({"u":"ada@example.com","p":"pw"})"),
                      kLogInStatus);
}

// A login answered as the stand-in is scripted to answer it.
std::function<std::int32_t()> answered(std::string answers) {
    // The script is set when the case runs, not when the table is built, which happens before any
    // fixture is set up. The text is captured by value because the argument is gone by then.
    return [answers] {
        standin::script(answers);
        return auth_login(kEmail, kPassword);
    };
}

// Takes a function rather than an address for the same reason: the listener is asked for its
// address when the case runs. Functions such as standin::expired can be passed as they are.
std::function<std::int32_t()> at(std::function<std::string()> base) {
    return [base] { return login_at(base()); };
}

// A host's transport that fails, or answers with a status and no body.
std::int32_t failing_post(void *, const char *, const char *, const char *, char **, std::int64_t *,
                          char **error_out) {
    *error_out = strdup("host transport is offline");
    // The transport's own number does not reach the host: the case HostTransportFails expects -1
    // from auth_login(), with kind TRANSPORT.
    return 7;
}
std::int32_t busy_post(void *, const char *, const char *, const char *, char **,
                       std::int64_t *status_out, char **) {
    *status_out = 503;
    // Zero says the exchange itself worked, so the 503 is judged as a status and the kind is
    // STATUS, not TRANSPORT. The body and error pointers are left untouched.
    return 0;
}
// Wraps a login made through a host's table that has nothing but the given post entry.
std::function<std::int32_t()> through(decltype(&failing_post) post) {
    return [post] {
        // Static, so the table does not vanish with the stack frame while the library may still
        // point to it. Both cases made by this function share it, which is why it is filled anew
        // on each run.
        static auth_io table;
        table = {nullptr, nullptr, post, nullptr};
        auth_set_io(&table);
        std::int32_t code = auth_login(kEmail, kPassword);
        // Takes the table out again so that later tests do not use it. The test reads the kind and
        // status after this call, so it also relies on auth_set_io() leaving them alone.
        auth_set_io(nullptr);
        return code;
    };
}

// The text goes into the JSON script unescaped, so it must already be valid inside a JSON string:
// line ends written as \r\n escapes, and no bare quotes.
std::string raw(const std::string &answer) { return R"([{"raw":")" + answer + R"("}])"; }

constexpr char kHead[] = R"(HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n)";

// One fault and what it must leave behind. The status is -1 where no usable answer arrived, even
// if a status line did: ConflictingLengths sends a 200 and still expects -1.
struct KindCase {
    const char *name;
    std::function<std::int32_t()> call;
    std::int32_t result;
    std::int32_t kind;
    std::int64_t status;
};

// GoogleTest finds this by the argument's type; without it, a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const KindCase &c, std::ostream *out) { *out << c.name; }

class FailureKind : public test::IntegrationTest, public testing::WithParamInterface<KindCase> {};

// Runs in three steps: leave a known failure behind, make the call and compare, then clean up and
// check that nothing remains.
TEST_P(FailureKind, IsTheSameOnEveryLibcurl) {
    const KindCase &c = GetParam();
    // What an earlier call left must not show through.
    auth_parse_login_response("not JSON");
    // If the earlier failure were not in place, a call that forgot to set its kind could go
    // unnoticed, so the test stops here.
    ASSERT_EQ(auth_last_error_kind(), AUTH_CLIENT_KIND_ANSWER);

    // The call has to come first: the kind and status read below are those of the latest
    // operation.
    EXPECT_EQ(c.call(), c.result) << auth_last_error();
    EXPECT_EQ(auth_last_error_kind(), c.kind) << auth_last_error();
    EXPECT_EQ(auth_last_http_status(), c.status);

    // Cleanup must bring back the values of a library that has made no call: kind NONE and status
    // -1.
    auth_cleanup();
    EXPECT_EQ(auth_last_error_kind(), AUTH_CLIENT_KIND_NONE);
    EXPECT_EQ(auth_last_http_status(), -1);
}

// The name becomes part of the test's name, so it must be unique within its table and hold only
// letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<KindCase> &info) { return info.param.name; }

// The kind follows the operation's rule, not the status alone. A 400 to a login is a refusal,
// result 1 with kind NONE, while a 400 to auth_send_passcode() is a failure, -1 with kind STATUS.
// Argument faults expect status -1.
INSTANTIATE_TEST_SUITE_P(
    Quick, FailureKind,
    testing::Values(
        KindCase{"Success", answered(R"([{"body":"{\"token\":\"t\"}"}])"), 0, AUTH_CLIENT_KIND_NONE,
                 200},
        KindCase{"Refusal", [] { return auth_login(kEmail, "no such account"); }, 1,
                 AUTH_CLIENT_KIND_NONE, 400},
        // A captive portal's page: the login's rule makes it a success.
        KindCase{"LoginAnsweredWithAPage", answered(R"([{"body":"<html>"}])"), 0,
                 AUTH_CLIENT_KIND_NONE, 200},
        KindCase{"NoEmail", [] { return auth_login(nullptr, kPassword); }, -1,
                 AUTH_CLIENT_KIND_ARGUMENT, -1},
        KindCase{"EmptyPassword", [] { return auth_register(kEmail, ""); }, -1,
                 AUTH_CLIENT_KIND_ARGUMENT, -1},
        KindCase{"NoPasscode", [] { return auth_check_passcode(kEmail, nullptr); }, -1,
                 AUTH_CLIENT_KIND_ARGUMENT, -1},
        KindCase{"NoJson", [] { return auth_parse_login_response(""); }, -1,
                 AUTH_CLIENT_KIND_ARGUMENT, -1},
        KindCase{"RequestTooLong",
                 [] { return auth_update_password(kEmail, std::string(2000, 'p').c_str(), "1"); },
                 -1, AUTH_CLIENT_KIND_ARGUMENT, -1},
        KindCase{"TransportWithoutTheEntry",
                 [] {
                     // With all entries null there is no function to carry auth_find_user()'s
                     // request, which counts as an argument fault rather than a network one.
                     static const auth_io table{};
                     auth_set_io(&table);
                     std::int32_t code = auth_find_user(kEmail);
                     auth_set_io(nullptr);
                     return code;
                 },
                 -1, AUTH_CLIENT_KIND_ARGUMENT, -1},
        KindCase{"NameThatDoesNotResolve",
                 at([] { return std::string("https://account.invalid"); }), -1,
                 AUTH_CLIENT_KIND_NETWORK, -1},
        KindCase{"ConnectionRefused", at([] { return std::string("https://127.0.0.1:1"); }), -1,
                 AUTH_CLIENT_KIND_NETWORK, -1},
        KindCase{"ProxyThatRefusesTheTunnel",
                 [] {
                     // libcurl takes its proxy from this variable, so the login needs no other
                     // setting to be sent through the tunnel.
                     setenv("https_proxy", standin::proxy().c_str(), 1);
                     std::int32_t code = login_at(standin::aaa());
                     // Must happen before returning, or later cases in the same process would go
                     // through the proxy too.
                     unsetenv("https_proxy");
                     return code;
                 },
                 -1, AUTH_CLIENT_KIND_NETWORK, -1},
        KindCase{"TlsAlert", at(standin::legacy_tls), -1, AUTH_CLIENT_KIND_TLS, -1},
        KindCase{"ExpiredCertificate", at(standin::expired), -1, AUTH_CLIENT_KIND_CERTIFICATE, -1},
        KindCase{"CertificateForAnotherHost", at(standin::wrong_host), -1,
                 AUTH_CLIENT_KIND_CERTIFICATE, -1},
        KindCase{"CertificateFromAnUntrustedCa", at(standin::untrusted), -1,
                 AUTH_CLIENT_KIND_CERTIFICATE, -1},
        // Reported as a handshake failure by some libcurl and OpenSSL
        // releases, as a refused certificate by others.
        KindCase{"CertificateWithABadSignature", at(standin::forged), -1,
                 AUTH_CLIENT_KIND_CERTIFICATE, -1},
        KindCase{"TooManyRequests", answered(R"([{"status":429}])"), -1, AUTH_CLIENT_KIND_STATUS,
                 429},
        KindCase{"ServerError", answered(R"([{"status":500,"body":"oops"}])"), -1,
                 AUTH_CLIENT_KIND_STATUS, 500},
        KindCase{"ServiceUnavailable", answered(R"([{"status":503}])"), -1, AUTH_CLIENT_KIND_STATUS,
                 503},
        KindCase{"RecoveryStatus", [] { return auth_send_passcode("nobody@example.com"); }, -1,
                 AUTH_CLIENT_KIND_STATUS, 400},
        KindCase{"ConflictingLengths",
                 answered(raw(kHead + std::string(R"(Content-Length: 2\r\nContent-Length: 3)"
                                                  R"(\r\n\r\n{})"))),
                 -1, AUTH_CLIENT_KIND_ANSWER, -1},
        KindCase{"HeaderLinesWithoutEnd",
                 // Lines of 100 bytes: the backend's limit comes before libcurl 8's
                 // count of lines.
                 answered(R"([{"raw":")" + std::string(kHead) + R"(","raw_repeat":"X-Header: )" +
                          std::string(88, 'x') + R"(\r\n"}])"),
                 -1, AUTH_CLIENT_KIND_ANSWER, -1},
        KindCase{"RedirectToPlainHttp",
                 [] {
                     // Written out inside the lambda because the Location needs the plain
                     // listener's address at run time. The redirect is not followed, and the
                     // expected status is -1, not 307.
                     standin::script(R"([{"status":307,"headers":{"Location":")" +
                                     standin::plain() + R"(/"}}])");
                     return auth_login(kEmail, kPassword);
                 },
                 -1, AUTH_CLIENT_KIND_ANSWER, -1},
        KindCase{"AnswerCutWhereItsConnectionEnded",
                 answered(raw(R"(HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{)")), -1,
                 AUTH_CLIENT_KIND_NETWORK, -1},
        KindCase{"ConnectionResetMidBody",
                 answered(R"([{"body":")" + std::string(4000, 'x') + R"(","reset_after":100}])"),
                 -1, AUTH_CLIENT_KIND_NETWORK, -1},
        KindCase{"LoginAnswerThatIsNotJson",
                 [] { return auth_parse_login_response("{\"token\":"); }, -1,
                 AUTH_CLIENT_KIND_ANSWER, -1},
        KindCase{"HostTransportFails", through(failing_post), -1, AUTH_CLIENT_KIND_TRANSPORT, -1},
        KindCase{"HostTransportAnswers503", through(busy_post), -1, AUTH_CLIENT_KIND_STATUS, 503}),
    case_name);

// The same test body under another prefix, so a filter on the name can pick it. The listener gives
// no answer, hence kind TIMEOUT and no status.
INSTANTIATE_TEST_SUITE_P(Slow, FailureKind,
                         testing::Values(KindCase{"SilentServer", at(standin::silent), -1,
                                                  AUTH_CLIENT_KIND_TIMEOUT, -1}),
                         case_name);

}  // namespace
