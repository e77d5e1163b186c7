// SPDX-License-Identifier: MIT
// Network faults met by the built-in backend (real libcurl), as the host sees
// them through the dispatch every operation uses: each one ends as a failure
// with libcurl's message and its detail in auth_last_error, or as an answer
// cut to what the result buffer holds, with memory staying small. The same
// fault met by a GET whose query carries a passcode leaves no piece of it in
// any of the library's texts.
//
// The cases that run into the 30-second limit are instantiated apart, as
// "Slow/...", so that each runs in a process (and sandbox) of its own, side by
// side with the others.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "auth-client.h"
#include "dispatch.h"
#include "integration-test.h"
#include "libcurl-reference.h"
#include "peak-rss.h"
#include "secret-check.h"
#include "standin.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

using namespace auth_client;

namespace {

constexpr char kLoginPath[] = "/api/User/LogIn";
constexpr char kLoginBody[] = R"({"u":"ada@example.com","p":"Zq9#pw7TlMxW"})";
// A passcode check, as auth_check_passcode sends it.
const std::string kCheckPasscodeQuery =
    std::string("/api/AAA/CheckPassCode?username=ada%40example.com&passcode=") + test::kPasscode;

struct Fault {
    const char *name;
    std::function<std::string()> base;  // the listener the request goes to
    std::string answers;                // what the stand-in is scripted to do, or ""
    CURLcode code;                      // CURLE_OK: the request completes
    std::string result;                 // auth_result() afterwards
    bool reaches_service;               // the request (and its password) got through
};

// gtest would print the bytes of the whole case, padding included.
void PrintTo(const Fault &f, std::ostream *out) { *out << f.name; }

std::string repeated(char byte, std::size_t count) { return std::string(count, byte); }

class NetworkFault : public test::IntegrationTest, public testing::WithParamInterface<Fault> {
protected:
    // What libcurl itself says for the same request, scripted the same way.
    // The stand-in is reset first, so call it once the library's requests
    // have been looked at. The time limit running out is met within a
    // shorter one, in the phase where the library met it: once the first TLS
    // message went to a server that never answers, after the handshake where
    // the request got through.
    test::LibcurlFailure libcurl_says(const std::string &url, const char *body) {
        const Fault &f = GetParam();
        standin::reset();
        if (!f.answers.empty()) {
            standin::script(f.answers);
        }
        if (f.code != CURLE_OPERATION_TIMEDOUT) {
            return test::libcurl_says(url, body);
        }
        return test::libcurl_says_when_time_runs_out(
            url, body, f.reaches_service ? test::Phase::handshake_done : test::Phase::hello_sent);
    }
};

TEST_P(NetworkFault, EndsAsPromised) {
    const Fault &f = GetParam();
    if (!f.answers.empty()) {
        standin::script(f.answers);
    }
    long before = test::peak_rss_kib();
    const std::string url = f.base() + kLoginPath;
    std::int64_t status = do_post_json(url.c_str(), kLoginBody);
    long grown_kib = test::peak_rss_kib() - before;
    RecordProperty("peak_rss_growth_kib", std::to_string(grown_kib));

    const std::string error = auth_last_error();
    EXPECT_EQ(status, f.code == CURLE_OK ? 200 : -1);
    test::expect_no_secret();
    EXPECT_EQ(std::string(auth_result()), f.result);
    // The first request of a process also loads the CA bundle, which takes
    // some MiB. Under valgrind its own bookkeeping counts in the peak, so the
    // bound is checked in the other builds only.
    if (!RUNNING_ON_VALGRIND) {
        EXPECT_LT(grown_kib, 64L * 1024) << "peak memory grew by " << grown_kib << " KiB";
    }

    auto requests = standin::requests();
    if (f.reaches_service) {
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].body, kLoginBody);
    } else {
        EXPECT_TRUE(requests.empty()) << "reached " << requests[0].listener;
    }
    if (f.code == CURLE_OK) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_TRUE(test::says_as_libcurl(error, libcurl_says(url, kLoginBody), f.code));
    }
}

TEST_P(NetworkFault, GivesNoPasscodeAway) {
    const Fault &f = GetParam();
    if (!f.answers.empty()) {
        standin::script(f.answers);
    }
    const std::string url = f.base() + kCheckPasscodeQuery;
    std::int64_t status = do_get(url.c_str());
    EXPECT_EQ(status, f.code == CURLE_OK ? 200 : -1);
    test::expect_no_secret();
    if (f.code != CURLE_OK) {
        EXPECT_TRUE(test::says_as_libcurl(auth_last_error(), libcurl_says(url, nullptr), f.code));
    }
}

std::string fault_name(const testing::TestParamInfo<Fault> &info) { return info.param.name; }

// An answer that sends its head and a part of its body, then resets the
// connection: nothing of it may reach the result buffer.
std::string reset_mid_body() {
    return R"([{"body":")" + repeated('x', 4000) + R"(","reset_after":1000}])";
}

// A redirect to the address it came from, answered again and again.
std::string endless_redirect() {
    return R"([{"status":302,"repeat":true,"headers":{"Location":")" + standin::account() +
           kLoginPath + R"("}}])";
}

// A body longer than the time limit lasts, one byte a second.
std::string trickle_past_the_limit() {
    return R"([{"body":")" + repeated('x', 45) + R"(","trickle":1}])";
}

INSTANTIATE_TEST_SUITE_P(
    Quick, NetworkFault,
    testing::Values(Fault{"ConnectionRefused", [] { return std::string("https://127.0.0.1:1"); },
                          "", CURLE_COULDNT_CONNECT, "", false},
                    Fault{"ResetInTheMiddleOfTheBody", standin::account, reset_mid_body(),
                          CURLE_RECV_ERROR, "", true},
                    Fault{"AnswerThatIsNotHttp", standin::account,
                          R"([{"raw":"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"}])",
                          CURLE_UNSUPPORTED_PROTOCOL, "", true},
                    Fault{"CertificateForAnotherHostName", standin::wrong_host, "",
                          CURLE_PEER_FAILED_VERIFICATION, "", false},
                    Fault{"ExpiredCertificate", standin::expired, "",
                          CURLE_PEER_FAILED_VERIFICATION, "", false},
                    Fault{"CertificateFromAnUntrustedCa", standin::untrusted, "",
                          CURLE_PEER_FAILED_VERIFICATION, "", false},
                    // Plain http is refused before anything is sent.
                    Fault{"PlainHttp", standin::plain, "", CURLE_UNSUPPORTED_PROTOCOL, "", false},
                    // libcurl's own limit from 8.3 on: the 31st redirect is not followed.
                    Fault{"EndlessRedirectLoop", standin::account, endless_redirect(),
                          CURLE_TOO_MANY_REDIRECTS, "", true}),
    fault_name);

INSTANTIATE_TEST_SUITE_P(
    Slow, NetworkFault,
    testing::Values(
        // Connects (the kernel completes the handshake) and never says a word.
        Fault{"ServerThatNeverAnswers", standin::silent, "", CURLE_OPERATION_TIMEDOUT, "", false},
        Fault{"TrickleBeyondTheTimeLimit", standin::account, trickle_past_the_limit(),
              CURLE_OPERATION_TIMEDOUT, "", true},
        // Short enough to finish in time: the answer arrives whole.
        Fault{"TrickleWithinTheTimeLimit", standin::account,
              R"([{"body":"{\"token\":\"t\"}","trickle":1}])", CURLE_OK, R"({"token":"t"})", true}),
    fault_name);

// The certificate cases test what they say only if each certificate is bad
// for its one reason. With the name check off, the other-host one passes (it
// chains to the trusted test CA) and the expired one still fails for its date.
TEST(CertificateFault, EachCertificateIsBadForItsOneReason) {
    struct {
        const char *name;
        std::function<std::string()> base;
        CURLcode code;
        long verify_result;  // what OpenSSL's chain check gave
    } cases[] = {{"other host", standin::wrong_host, CURLE_OK, 0 /* X509_V_OK */},
                 {"expired", standin::expired, CURLE_PEER_FAILED_VERIFICATION,
                  10 /* X509_V_ERR_CERT_HAS_EXPIRED */}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 curl_easy_cleanup);
        curl_easy_setopt(curl.get(), CURLOPT_URL, (c.base() + "/").c_str());
        curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
        EXPECT_EQ(curl_easy_perform(curl.get()), c.code);
        long verify_result = -1;
        curl_easy_getinfo(curl.get(), CURLINFO_SSL_VERIFYRESULT, &verify_result);
        EXPECT_EQ(verify_result, c.verify_result);
    }
}

}  // namespace
