// SPDX-License-Identifier: MIT
// Answers whose framing is broken or hostile, as a login through the
// built-in backend meets them: only an answer that arrived whole and
// unambiguous counts. Lengths that conflict, an answer cut where its
// connection ended without TLS close_notify, and headers or trailers
// without end all fail with a message that names the cause and memory that
// stays small; the sound forms of the same framings are taken.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "auth-client.h"
#include "integration-test.h"
#include "libcurl-reference.h"
#include "peak-rss.h"
#include "standin.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

constexpr char kPassword[] = "correct-horse-7";
constexpr char kAnswer[] = R"({"token":"tk","userId":"u-1"})";
constexpr char kHeadersTooLong[] = "answer headers too long";
constexpr char kConflictingLengths[] = "answer has conflicting Content-Length values";
constexpr char kHeaderLineTooLong[] = "or an answer header line longer than libcurl takes";
constexpr char kCutShort[] = "answer cut short: its connection ended without TLS close_notify";

// `text` as a JSON string, quotes included.
std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The stand-in sends `head` and `rest` as they are, then, when `repeat` is
// given, that text again and again until the library hangs up, and ends
// the connection with a TLS close_notify when `close_notify` is set.
std::string raw(const std::string &head, const std::string &rest = "",
                const std::string &repeat = "", bool close_notify = false) {
    std::string answer = R"([{"raw":)" + json_string(head + rest);
    if (!repeat.empty()) {
        answer += R"(,"raw_repeat":)" + json_string(repeat);
    }
    if (close_notify) {
        answer += R"(,"close_notify":true)";
    }
    return answer + "}]";
}

std::string length_header(std::size_t length) {
    return "Content-Length: " + std::to_string(length) + "\r\n";
}

// A header or trailer line of 100 bytes: long enough that the backend's
// limit comes before the count of lines that libcurl 8 takes at most.
std::string field_line(const std::string &name) {
    return name + ": " + std::string(100 - name.size() - 4, 'x') + "\r\n";
}

constexpr char kStatus[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// The answer in one chunk, then the last chunk.
std::string chunked_answer() {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", sizeof kAnswer - 1);
    return std::string(size) + kAnswer + "\r\n0\r\n";
}

struct FramingCase {
    const char *name;
    std::string script;
    // The message of a refused answer; NULL when the answer is taken.
    const char *refusal;
    // libcurl may refuse the answer itself, in its own words, before the
    // library looks at it (later releases check lengths themselves).
    bool libcurl_may_refuse = false;
};

void PrintTo(const FramingCase &c, std::ostream *out) { *out << c.name; }

class AnswerFraming : public test::IntegrationTest,
                      public testing::WithParamInterface<FramingCase> {};
class Framing : public test::IntegrationTest {};

TEST_P(AnswerFraming, OnlyAWholeUnambiguousAnswerCounts) {
    const FramingCase &c = GetParam();
    standin::script(c.script);
    long before = test::peak_rss_kib();
    std::int32_t code = auth_login("ada@example.com", kPassword);
    long grown_kib = test::peak_rss_kib() - before;
    std::string error = auth_last_error();
    if (c.refusal == nullptr) {
        EXPECT_EQ(code, 0) << error;
        EXPECT_STREQ(auth_result(), kAnswer);
        EXPECT_STREQ(auth_get_token(), "tk");
        EXPECT_STREQ(auth_get_user_id(), "u-1");
    } else {
        EXPECT_EQ(code, -1);
        EXPECT_STREQ(auth_result(), "");
        EXPECT_STREQ(auth_get_token(), "");
        if (error != c.refusal && c.libcurl_may_refuse) {
            standin::reset();
            standin::script(c.script);
            test::LibcurlFailure libcurl = test::libcurl_says(standin::account() + "/");
            EXPECT_NE(libcurl.code, CURLE_OK) << "\"" << error << "\", and libcurl took it";
            EXPECT_EQ(error, libcurl.message());
        } else {
            EXPECT_EQ(error, c.refusal);
        }
    }
    // Under valgrind its own bookkeeping counts in the peak.
    if (!RUNNING_ON_VALGRIND) {
        EXPECT_LT(grown_kib, 64L * 1024) << "peak memory grew by " << grown_kib << " KiB";
    }
}

std::string case_name(const testing::TestParamInfo<FramingCase> &info) { return info.param.name; }

const std::string kLengthless =
    std::string("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerFraming,
    testing::Values(
        FramingCase{"LengthsInTwoHeadersThatDiffer",
                    raw(kStatus + length_header(54) + length_header(12) + "\r\n",
                        kAnswer + std::string(54 - (sizeof kAnswer - 1), ' ')),
                    kConflictingLengths, true},
        FramingCase{"LengthsInOneListThatDiffer",
                    raw(kStatus + std::string("Content-Length: 29, 64\r\n\r\n"), kAnswer),
                    kConflictingLengths, true},
        FramingCase{"TheSameLengthTwice",
                    raw(kStatus + length_header(29) + length_header(29) + "\r\n", kAnswer),
                    nullptr},
        FramingCase{"TheSameLengthListedTwice",
                    raw(kStatus + std::string("Content-Length: 29, 29\r\n\r\n"), kAnswer), nullptr},
        // Half the answer, then the connection ends without a TLS goodbye.
        // libcurl 8 reports the missing close_notify itself.
        FramingCase{"LengthlessAnswerCutWithoutCloseNotify",
                    raw(kLengthless, std::string(kAnswer).substr(0, 12)), kCutShort, true},
        FramingCase{"LengthlessAnswerWithoutCloseNotify", raw(kLengthless, kAnswer), kCutShort,
                    true},
        FramingCase{"LengthlessAnswerEndedWithCloseNotify", raw(kLengthless, kAnswer, "", true),
                    nullptr},
        // Framed by their length or their chunks, answers are whole whether or
        // not the server says goodbye, as many do not.
        FramingCase{"ChunkedAnswerWithoutCloseNotify",
                    raw(kStatus + std::string("Transfer-Encoding: chunked\r\n\r\n"),
                        chunked_answer() + "\r\n"),
                    nullptr},
        FramingCase{"ChunkedAnswerWithTrailersWithoutEnd",
                    raw(kStatus + std::string("Transfer-Encoding: chunked\r\n\r\n"),
                        chunked_answer(), field_line("X-Trailer")),
                    kHeadersTooLong},
        FramingCase{"HeaderLinesWithoutEnd", raw(kStatus, "", field_line("X-Header")),
                    kHeadersTooLong},
        FramingCase{"InterimAnswersWithoutEnd", raw("", "", "HTTP/1.1 100 Continue\r\n\r\n"),
                    kHeadersTooLong}),
    case_name);

// One header line without end is cut off inside libcurl, which never hands
// it over: its words say so from libcurl 8.6 on, and where its words are
// only "Out of memory" the message says what the answer was doing.
TEST_F(Framing, HeaderLineWithoutEndEndsInANamedFailure) {
    const std::string script = raw(kStatus + std::string("X-Long: "), "", "0123456789abcdef");
    standin::script(script);
    long before = test::peak_rss_kib();
    EXPECT_EQ(auth_login("ada@example.com", kPassword), -1);
    long grown_kib = test::peak_rss_kib() - before;
    std::string error = auth_last_error();

    standin::reset();
    standin::script(script);
    test::LibcurlFailure libcurl = test::libcurl_says(standin::account() + "/");
    ASSERT_NE(libcurl.code, CURLE_OK);
    if (libcurl.message() == curl_easy_strerror(CURLE_OUT_OF_MEMORY)) {
        EXPECT_EQ(error, libcurl.message() + " (" + kHeaderLineTooLong + ")");
    } else {
        EXPECT_EQ(error, libcurl.message());
    }
    if (!RUNNING_ON_VALGRIND) {
        EXPECT_LT(grown_kib, 64L * 1024) << "peak memory grew by " << grown_kib << " KiB";
    }
}

// A token or user id holding U+0000 would be cut at it as a C text, and pass
// for another value: it counts as absent.
TEST_F(Framing, MembersHoldingNulAreLeftOut) {
    standin::script(R"([{"body":"{\"token\":\"tok-a\\u0000evil\",\"userId\":\"u-1\\u0000\"}"}])");
    EXPECT_EQ(auth_login("ada@example.com", kPassword), 0) << auth_last_error();
    EXPECT_STREQ(auth_get_token(), "");
    EXPECT_STREQ(auth_get_user_id(), "");
}

}  // namespace
