// The kept-handle example backend against the stand-in service: one handle
// serves request after request, so what one request set must not leak into
// the next, and its checks must be those of the built-in backend.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "auth-client.h"
#include "kept-handle-io.h"
#include "standin.h"

namespace {

// Closes the handle when the fixture is destroyed. unique_ptr skips its deleter for a null
// pointer, so a failed open does not end in a close.
struct Close {
    void operator()(kept_handle_io *io) const noexcept { kept_handle_io_close(io); }
};

// The starting values are ones no case expects from a backend, so an output left unset shows up as
// 99 or "<NULL>" and cannot pass for a zero or an empty string.
struct Outcome {
    std::int32_t rc = 99;
    std::int64_t status = 99;
    std::string body = "<NULL>", error = "<NULL>";
};

class KeptHandle : public testing::Test {
protected:
    void SetUp() override {
        standin::reset();
        // A fatal failure here makes gtest skip the test body, so no test uses a handle that did
        // not open.
        ASSERT_NE(io, nullptr);
    }
    // Runs before the fixture's members are destroyed, so the library has let go of the table by
    // the time io closes the handle behind it.
    void TearDown() override { auth_set_io(nullptr); }

    // One request through the table's entries; a NULL body means a GET.
    Outcome request(const std::string &url, const char *body = nullptr,
                    const char *type = "application/json") {
        const auth_io *table = kept_handle_io_table(io.get());
        // Both start as null because the loop below takes null to mean that the backend gave no
        // text.
        char *answer = nullptr, *error = nullptr;
        Outcome o;
        o.rc = body == nullptr
                   ? table->http_get(table->ctx, url.c_str(), &answer, &o.status, &error)
                   : table->http_post(table->ctx, url.c_str(), body, type, &answer, &o.status,
                                      &error);
        // Each text is copied before it goes back through the table's own free_buf; both can be
        // set or null independently of each other.
        for (auto [text, out] : {std::pair{answer, &o.body}, std::pair{error, &o.error}}) {
            if (text != nullptr) {
                *out = text;
                table->free_buf(table->ctx, text);
            }
        }
        return o;
    }

    // gtest builds a fixture per test, so every test opens its own handle, and all requests within
    // one test share it.
    std::unique_ptr<kept_handle_io, Close> io{kept_handle_io_open()};
};

// The order matters: JSON POST, GET, POST without a type, JSON POST. Each request differs from the
// one before it in method or content type, so a setting left on the handle would show in the next
// head.
TEST_F(KeptHandle, EachRequestSendsOnlyWhatItWasGiven) {
    standin::script(R"([{"body":"a"},{"body":"b"},{"body":"c"},{"body":"d"}])");
    EXPECT_EQ(request(standin::account() + "/one", R"({"u":"x"})").body, "a");
    EXPECT_EQ(request(standin::account() + "/two?q=1").body, "b");
    EXPECT_EQ(request(standin::account() + "/three", "a=b", "").body, "c");
    EXPECT_EQ(request(standin::account() + "/four", "{}").body, "d");

    auto requests = standin::requests();
    ASSERT_EQ(requests.size(), 4u);
    // The whole head is compared, so an extra header fails too. Content-Length is 9 because
    // {"u":"x"} has nine bytes.
    EXPECT_EQ(requests[0].head,
              "POST /one HTTP/1.1\r\nHost: " + standin::authority(standin::account()) + "\r\nAccept: */*\r\n"
              "Content-Type: application/json\r\nContent-Length: 9\r\n\r\n");
    // A GET after a POST: no body, no content type, nothing of the POST.
    EXPECT_EQ(requests[1].head,
              "GET /two?q=1 HTTP/1.1\r\nHost: " + standin::authority(standin::account()) + "\r\nAccept: */*\r\n\r\n");
    // No content type given: libcurl's form default, not the last request's.
    EXPECT_EQ(requests[2].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[2].body, "a=b");
    EXPECT_EQ(requests[3].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[3].body, "{}");
}

TEST_F(KeptHandle, RefusesWhatTheBuiltInBackendRefusesAndGoesOn) {
    struct Case {
        const char *name;
        std::string script;  // answers queued before the request
        std::string url;
        CURLcode expected;
    };
    const Case cases[] = {
        {"certificate from an unknown CA", "[]", standin::untrusted() + "/x",
         CURLE_PEER_FAILED_VERIFICATION},
        {"redirect to plain http",
         R"([{"status":307,"headers":{"Location":")" + standin::plain() + R"(/steal"}}])",
         standin::account() + "/start", CURLE_UNSUPPORTED_PROTOCOL},
        {"nobody listening", "[]", "https://127.0.0.1:1/x", CURLE_COULDNT_CONNECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::reset();
        standin::script(c.script);
        // Sent as a POST because a 307 redirect keeps method and body: if it were followed to
        // plain http, the body would go out unencrypted.
        Outcome o = request(c.url, "{}");
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.error, curl_easy_strerror(c.expected));
        EXPECT_EQ(o.body, "<NULL>");
        for (const auto &r : standin::requests()) {
            EXPECT_NE(r.listener, "plain");
        }
        // The same handle serves the next request as before.
        standin::script(R"([{"status":201,"body":"after"}])");
        // There is no reset in between, so this also shows that the refused request left no
        // scripted answer behind for this one to pick up.
        Outcome next = request(standin::account() + "/after");
        EXPECT_EQ(next.rc, 0);
        EXPECT_EQ(next.status, 201);
        EXPECT_EQ(next.body, "after");
    }
}

TEST_F(KeptHandle, KeepsWhatTheResultBufferCanShowOfALongAnswer) {
    standin::script(R"([{"stream_bytes":200000},{"status":204}])");
    // Of the 200000 bytes streamed the first 65535 come back and the rest is dropped.
    EXPECT_EQ(request(standin::account() + "/long").body, std::string(65535, 'x'));
    Outcome empty = request(standin::account() + "/empty");
    EXPECT_EQ(empty.status, 204);
    // An answer without a body must give an empty string, not a null pointer, which would read
    // "<NULL>" here. Nothing of the long answer before it may remain either.
    EXPECT_EQ(empty.body, "");
}

TEST_F(KeptHandle, ServesTheLibrarysLoginsOneAfterAnother) {
    // From here the library's own calls go through the kept handle, where the other tests call the
    // table directly.
    auth_set_io(kept_handle_io_table(io.get()));
    ASSERT_EQ(auth_register("ada@example.com", "correct-horse-7"), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(auth_login("ada@example.com", "correct-horse-7"), 0) << auth_last_error();
        EXPECT_NE(std::string(auth_get_token()), "");
    }
    // A refused login returns 1, unlike the -1 of a request that failed.
    EXPECT_EQ(auth_login("ada@example.com", "wrong"), 1);
    EXPECT_EQ(std::string(auth_last_error()), "wrong e-mail or password");
}

}  // namespace
