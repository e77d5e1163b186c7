// SPDX-License-Identifier: MIT
// The built-in libcurl backend against the stand-in service over real HTTPS.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "curl-entries.h"
#include "integration-test.h"
#include "libcurl-reference.h"
#include "peak-rss.h"
#include "standin.h"
#include "transport-policy.h"

using namespace auth_client;

namespace {

// The result of one call together with the texts it handed out. The numbers start at 99, which no
// test here expects, so an out parameter that the backend left unwritten shows up as a mismatch.
struct Outcome {
    std::int32_t rc = 99;
    std::int64_t status = 99;
    HeapText body, error;

    // A null text reads as "<NULL>", which keeps it distinct from an empty one and lets a failed
    // expectation print it.
    std::string body_text() const { return body ? body.get() : "<NULL>"; }
    std::string error_text() const { return error ? error.get() : "<NULL>"; }
};

Outcome get(const std::string &url) {
    Outcome o;
    char *body = nullptr, *error = nullptr;
    o.rc = quorvane_io_curl.http_get(nullptr, url.c_str(), &body, &o.status, &error);
    o.body.reset(body);
    o.error.reset(error);
    return o;
}

Outcome post(const std::string &url, const char *body_text, const char *type) {
    Outcome o;
    char *body = nullptr, *error = nullptr;
    o.rc =
        quorvane_io_curl.http_post(nullptr, url.c_str(), body_text, type, &body, &o.status, &error);
    o.body.reset(body);
    o.error.reset(error);
    return o;
}

class Transport : public test::IntegrationTest {};

TEST_F(Transport, GetSendsAPlainRequestAndHandsOutStatusAndBody) {
    standin::script(R"([{"status":201,"body":"made"}])");
    Outcome o = get(standin::account() + "/some/path?q=1");
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, 201);
    EXPECT_EQ(o.body_text(), "made");
    EXPECT_EQ(o.error, nullptr);

    auto requests = standin::requests();
    ASSERT_EQ(requests.size(), 1u);
    // No POST mode, no extra header lines: just what libcurl sends by default.
    EXPECT_EQ(requests[0].head,
              "GET /some/path?q=1 HTTP/1.1\r\nHost: " + standin::authority(standin::account()) +
                  "\r\nAccept: */*\r\n\r\n");
}

TEST_F(Transport, PostSendsBodyAndContentType) {
    standin::script(R"([{"status":200,"body":"ok"}])");
    Outcome o = post(standin::account() + "/p", R"({"u":"x"})", "application/json");
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.body_text(), "ok");
    auto requests = standin::requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head,
              "POST /p HTTP/1.1\r\nHost: " + standin::authority(standin::account()) +
                  "\r\nAccept: */*\r\n"
                  "Content-Type: application/json\r\nContent-Length: 9\r\n\r\n");
    EXPECT_EQ(requests[0].body, R"({"u":"x"})");
}

TEST_F(Transport, PostWithoutContentTypeCarriesLibcurlsFormDefault) {
    for (const char *type : {"", static_cast<const char *>(nullptr)}) {
        // Each round starts clean; otherwise the second one would find two recorded requests and
        // fail the count.
        standin::reset();
        standin::script(R"([{"status":200}])");
        EXPECT_EQ(post(standin::account() + "/p", "a=b", type).rc, 0);
        auto requests = standin::requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
        // The first and the last occurrence are at the same place only if the header was sent
        // once, so a second line beside the default would be caught.
        EXPECT_EQ(requests[0].head.find("Content-Type"), requests[0].head.rfind("Content-Type"));
    }
}

TEST_F(Transport, ContentTypeWithAControlByteIsRefusedUnsent) {
    // A CR or LF would add a header line of the caller's making.
    for (const char *type : {"application/json\r\nX-Injected: 1", "text/plain\n", "a\tb", "\x01",
                             "application/json\x1f"}) {
        standin::reset();
        Outcome o = post(standin::account() + "/p", "{}", type);
        EXPECT_NE(o.rc, 0);
        EXPECT_EQ(o.error_text(), "content type holds a control byte");
        EXPECT_EQ(o.body, nullptr);
        EXPECT_TRUE(standin::requests().empty());
    }
    // Bytes from 0x20 up go out as given.
    standin::script(R"([{"status":200}])");
    EXPECT_EQ(post(standin::account() + "/p", "{}", "text/plain; charset=\"utf-8\"").rc, 0);
    ASSERT_EQ(standin::requests().size(), 1u);
}

TEST_F(Transport, AnswerWithoutBodyIsAnEmptyText) {
    standin::script(R"([{"status":204}])");
    Outcome o = get(standin::account() + "/empty");
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, 204);
    // Success without content is a non-null empty string, so callers can tell it from a failure,
    // where the body stays null.
    ASSERT_NE(o.body, nullptr);
    EXPECT_STREQ(o.body.get(), "");
}

TEST_F(Transport, HttpErrorsAreExchangesToo) {
    // Answers are used up in the order queued: the GET takes the 404 and the POST the 503. Both
    // return 0, because the return code tells only whether an HTTP exchange took place.
    standin::script(R"([{"status":404,"body":"nope"},{"status":503,"body":"busy"}])");
    Outcome a = get(standin::account() + "/x");
    Outcome b = post(standin::account() + "/x", "{}", "application/json");
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body_text(), "nope");
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.status, 503);
    EXPECT_EQ(b.body_text(), "busy");
}

TEST_F(Transport, RedirectBetweenHttpsAddressesIsFollowed) {
    // The raw string is split around the address, giving a Location of the second listener's base
    // address plus /final. The caller then sees the status and body of the last hop, not the 302.
    standin::script(R"([{"status":302,"headers":{"Location":")" + standin::aaa() +
                    R"(/final"}},{"status":200,"body":"final body"}])");
    Outcome o = get(standin::account() + "/start");
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body_text(), "final body");
    auto requests = standin::requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].listener, "aaa");
    EXPECT_EQ(requests[1].target, "/final");
}

TEST_F(Transport, RedirectAwayFromHttpsIsRefused) {
    // A 307 or 308 would resend the credentials; nothing may reach plain http.
    const std::string url = standin::account() + "/api/User/LogIn";
    const char body[] = R"({"u":"a","p":"secret"})";
    // These codes differ in whether the method and body survive the redirect, but the refusal must
    // not depend on that, so every one is tried with the same POST.
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        const std::string redirect = R"([{"status":)" + std::to_string(status) +
                                     R"(,"headers":{"Location":")" + standin::plain() +
                                     R"(/steal"}}])";
        standin::reset();
        standin::script(redirect);
        Outcome o = post(url, body, "application/json");
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.body, nullptr);
        // The 3xx answer did arrive, yet its status is not handed out: a refused redirect counts
        // as a failed transfer and reports 0.
        EXPECT_EQ(o.status, 0);
        auto requests = standin::requests();
        // One request, at the first listener, shows that the redirect target was never contacted.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].listener, "account");

        // The first call used up the scripted redirect. It is queued again so that the reference
        // request made by libcurl_says meets the same answer and the two messages can be compared.
        standin::script(redirect);
        EXPECT_TRUE(test::says_as_libcurl(o.error_text(), test::libcurl_says(url, body),
                                          CURLE_UNSUPPORTED_PROTOCOL));
    }
}

TEST_F(Transport, UntrustedCertificateIsRefused) {
    const std::string url = standin::untrusted() + "/x";
    Outcome o = get(url);
    EXPECT_EQ(o.rc, -1);
    EXPECT_TRUE(test::says_as_libcurl(o.error_text(), test::libcurl_says(url),
                                      CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_EQ(o.body, nullptr);
    // The handshake fails before any HTTP is sent, so neither the call nor the reference request
    // leaves a record.
    EXPECT_TRUE(standin::requests().empty());
}

TEST_F(Transport, ConnectionFailureGivesLibcurlsMessage) {
    const std::string url = "https://127.0.0.1:1/x";
    Outcome o = get(url);
    EXPECT_EQ(o.rc, -1);
    EXPECT_TRUE(
        test::says_as_libcurl(o.error_text(), test::libcurl_says(url), CURLE_COULDNT_CONNECT));
}

TEST_F(Transport, UnresolvableHostIsNamedInTheMessage) {
    const std::string url = "https://account.invalid/x";
    Outcome o = get(url);
    EXPECT_EQ(o.rc, -1);
    EXPECT_TRUE(
        test::says_as_libcurl(o.error_text(), test::libcurl_says(url), CURLE_COULDNT_RESOLVE_HOST));
    EXPECT_NE(o.error_text().find("account.invalid"), std::string::npos) << o.error_text();
}

TEST_F(Transport, OnlyHttpsIsSpoken) {
    // Plain http, and schemes libcurl would otherwise speak, fail before
    // anything is sent.
    for (std::string url :
         {standin::plain() + "/api/User/LogIn", std::string("ftp://127.0.0.1:1/x"),
          std::string("file:///etc/hostname")}) {
        SCOPED_TRACE(url);
        const char body[] = R"({"u":"a","p":"secret"})";
        Outcome g = get(url);
        Outcome p = post(url, body, "application/json");
        for (const Outcome *o : {&g, &p}) {
            EXPECT_EQ(o->rc, -1);
            EXPECT_EQ(o->body, nullptr);
        }
        EXPECT_TRUE(test::says_as_libcurl(g.error_text(), test::libcurl_says(url),
                                          CURLE_UNSUPPORTED_PROTOCOL));
        EXPECT_TRUE(test::says_as_libcurl(p.error_text(), test::libcurl_says(url, body),
                                          CURLE_UNSUPPORTED_PROTOCOL));
    }
    EXPECT_TRUE(standin::requests().empty());
}

TEST_F(Transport, RedirectLoopEndsAfterThirtyRedirects) {
    // "repeat" keeps the one answer in force for every request, and its Location points back at
    // the address that was asked for. A 307 preserves method and body, so each hop is a full POST.
    const std::string loop = R"([{"status":307,"repeat":true,"headers":{"Location":")" +
                             standin::account() + R"(/loop"}}])";
    const std::string url = standin::account() + "/loop";
    const char body[] = R"({"u":"a","p":"secret"})";
    standin::script(loop);
    Outcome o = post(url, body, "application/json");
    EXPECT_EQ(o.rc, -1);
    // The first request and thirty redirects: the body went out 31 times.
    EXPECT_EQ(standin::requests().size(), 31u);

    // The reference request runs into the loop as well, so it gets a fresh record and script. This
    // must come after the count above, which would otherwise be lost.
    standin::reset();
    standin::script(loop);
    EXPECT_TRUE(test::says_as_libcurl(o.error_text(), test::libcurl_says(url, body),
                                      CURLE_TOO_MANY_REDIRECTS));
}

TEST_F(Transport, KeepsAtMostWhatTheResultBufferShows) {
    struct {
        std::size_t sent, kept;
    } cases[] = {{0, 0},         {1, 1},         {1023, 1023},   {1024, 1024},   {1025, 1025},
                 {40000, 40000}, {65535, 65535}, {65536, 65535}, {200000, 65535}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        standin::script(R"([{"stream_bytes":)" + std::to_string(c.sent) + "}]");
        Outcome o = get(standin::account() + "/big");
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.body_text(), std::string(c.kept, 'x'));
    }
}

// The write callback on its own, fed an answer of distinct bytes in pieces
// of many sizes: the block grows with what it keeps (never more than twice
// that, never beyond the limit) and keeps every byte in order.
TEST(AnswerBlock, GrowsWithTheAnswerAndKeepsItsBytes) {
    std::string answer(200000, '\0');
    // The bytes cycle through 90 printable characters from '!' to 'z', so a lost or misplaced
    // piece changes the text. None is NUL, which lets the final comparison read the block as a C
    // string.
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>('!' + i % 90);
    // Pieces range from single bytes to 70000, which is over the limit by itself, so the very
    // first call already has to cut.
    for (std::size_t piece : {1u, 7u, 1000u, 1024u, 4097u, 65535u, 70000u}) {
        SCOPED_TRACE(piece);
        curl_buf buf;
        for (std::size_t sent = 0; sent < answer.size(); sent += piece) {
            std::size_t n = std::min(piece, answer.size() - sent);
            // The callback must claim the full piece even after it stops storing: libcurl takes a
            // smaller count as a write error and aborts the transfer.
            ASSERT_EQ(curl_write_cb(answer.data() + sent, 1, n, &buf), n);
            std::size_t kept = std::min(sent + n, kKeptBodyLimit);
            ASSERT_EQ(buf.len, kept);
            // The extra byte is for the terminating NUL. After one piece of 4097 bytes the block
            // may hold at most 2 * 4098 = 8196, unless the first block's size is larger.
            EXPECT_LE(buf.size, std::max(kFirstAnswerBlock, 2 * (kept + 1)));
            EXPECT_LE(buf.size, kKeptBodyLimit + 1);
        }
        EXPECT_EQ(std::string(buf.data.get()), answer.substr(0, kKeptBodyLimit));
    }
}

TEST_F(Transport, BodyWithANulByteEndsThereForTheCaller) {
    standin::script(R"([{"body":"abc\u0000def"}])");
    Outcome o = get(standin::account() + "/nul");
    EXPECT_EQ(o.rc, 0);
    ASSERT_NE(o.body, nullptr);
    EXPECT_STREQ(o.body.get(), "abc");
    // Eight bytes are compared: the seven sent, NUL included, and the terminator behind them. The
    // text after the NUL is therefore present in memory though C string functions stop at "abc".
    EXPECT_EQ(std::memcmp(o.body.get(), "abc\0def", 8), 0);  // received whole
}

TEST_F(Transport, MemoryStaysBoundedWhateverTheAnswerSize) {
    // An accumulator that kept the whole answer would grow by all of it.
    constexpr long kSent = 1L << 30;  // a gigabyte, streamed by the stand-in
    // The peak is a high-water mark, so it is read before the request and the difference shows how
    // far the transfer pushed it up.
    long before = test::peak_rss_kib();
    standin::script(R"([{"stream_bytes":)" + std::to_string(kSent) + "}]");
    Outcome o = get(standin::account() + "/huge");
    long grown_kib = test::peak_rss_kib() - before;
    RecordProperty("peak_rss_growth_kib", std::to_string(grown_kib));
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body_text().size(), kKeptBodyLimit);  // no crash when the request failed
    // The allowance is 65536 KiB against the 1048576 KiB sent, a sixteenth: roomy enough for
    // libcurl and TLS buffers, far too small for a stored answer.
    EXPECT_LT(grown_kib, 64L * 1024) << "peak memory grew by " << grown_kib << " KiB";
}

}  // namespace
