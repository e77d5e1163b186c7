/*
 * Checks how build_json() writes a nullptr-ended list of names and values as a JSON object into a
 * buffer of fixed capacity. The tests go through one helper, which surrounds the call with bounds
 * checks and hands back the text and the builder's report of whether everything fitted. Some
 * compare exact output, others vary the capacity or the value's length around the point where a
 * value must be cut.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <yyjson.h>

#include "json-body.h"

using auth_client::build_json;

namespace {

std::string build(std::size_t capacity, std::initializer_list<const char *> args,
                  bool *whole = nullptr) {
    std::vector<char> out(capacity + 16, '#');  // guard bytes past the capacity
    bool fitted = build_json(out.data(), capacity, args);
    if (whole) *whole = fitted;
    for (std::size_t i = capacity; i < out.size(); ++i) {
        EXPECT_EQ(out[i], '#') << "wrote at offset " << i << " of capacity " << capacity;
    }
    // The terminator has to lie within the capacity, since the return below reads up to the first
    // NUL.
    EXPECT_NE(std::memchr(out.data(), '\0', capacity), nullptr);
    return out.data();
}

// A nullptr ends the list wherever it stands. A name left without a value is dropped, so {"u",
// nullptr} gives {}, and that still counts as whole.
TEST(BuildJson, MembersAndEscapes) {
    struct {
        std::initializer_list<const char *> args;
        const char *expected;
    } cases[] = {
        {{"u", "a@b.c", nullptr}, R"({"u":"a@b.c"})"},
        {{"u", "a@b.c", "p", "pw", nullptr}, R"({"u":"a@b.c","p":"pw"})"},
        {{"u", "x", "p", "y", "c", "z", nullptr}, R"({"u":"x","p":"y","c":"z"})"},
        {{"u", R"(say "hi" \o/)", nullptr}, R"({"u":"say \"hi\" \\o/"})"},
        {{"u", "line\nbreak\t\x01\xc3\xa9", nullptr}, "{\"u\":\"line\nbreak\t\x01\xc3\xa9\"}"},
        {{nullptr}, "{}"},
        {{"u", nullptr}, "{}"},
        {{"u", "x", "p", nullptr}, R"({"u":"x"})"},
        {{"u", "", "p", "", nullptr}, R"({"u":"","p":""})"},
    };
    for (const auto &c : cases) {
        bool whole = false;
        EXPECT_EQ(build(512, c.args, &whole), c.expected);
        EXPECT_TRUE(whole) << c.expected;
    }
}

TEST(BuildJson, LongLastValueIsCutSoTheObjectStillCloses) {
    std::string value(2000, 'v');
    bool whole = true;
    std::string out = build(1024, {"u", "a@b.c", "p", value.c_str(), nullptr}, &whole);
    EXPECT_FALSE(whole);
    EXPECT_LE(out.size(), 1023u);
    EXPECT_EQ(out.substr(0, 18), R"({"u":"a@b.c","p":")");
    EXPECT_EQ(out.substr(out.size() - 2), "\"}");
    EXPECT_EQ(out.find_first_not_of('v', 18), out.size() - 2);
}

TEST(BuildJson, AnyCutStillGivesAValidObject) {
    // Every capacity near the limit, with values made of escaped bytes: a cut
    // never splits an escape and never leaves the object open.
    std::string quotes(600, '"');
    // Three bytes are the least that hold {} and its terminator.
    for (std::size_t capacity = 3; capacity < 80; ++capacity) {
        for (const char *value : {quotes.c_str(), "abcdefghijklmnopqrstuvwxyz0123456789"}) {
            std::string out = build(capacity, {"u", "x", "p", value, "c", value, nullptr});
            yyjson_doc *doc = yyjson_read(out.data(), out.size(), 0);
            EXPECT_TRUE(doc && yyjson_is_obj(yyjson_doc_get_root(doc)))
                << "capacity " << capacity << ": " << out;
            yyjson_doc_free(doc);
        }
    }
}

// The value starts at offset 6, after {"u":". Six plain bytes move the position to 12, so the 'g'
// of "abcdefg" is cut. In "abcde" plus a quote, the quote is met at 11 and its escape fills 11 and
// 12; the closing quote, brace and terminator then take 13 to 15.
TEST(BuildJson, CutsBeforeTheFirstByteThatFindsNoRoom) {
    // Capacity 16 leaves the value of "u" room up to offset 12: a byte goes
    // in while the write position is below 12, an escaped byte whole.
    struct {
        const char *value;
        const char *expected;
        bool whole;
    } cases[] = {
        {"abcdef", R"({"u":"abcdef"})", true},
        {"abcdefg", R"({"u":"abcdef"})", false},
        {"abcde\"", R"({"u":"abcde\""})", true},
        {"abcdef\"", R"({"u":"abcdef"})", false},
        {"abcd\\e", R"({"u":"abcd\\"})", false},
        {"\"\"\"", R"({"u":"\"\"\""})", true},
        {"\"\"\"\"", R"({"u":"\"\"\""})", false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected report, so a builder that never set it would fail
        // the row.
        bool whole = !c.whole;
        EXPECT_EQ(build(16, {"u", c.value, nullptr}, &whole), c.expected) << c.value;
        EXPECT_EQ(whole, c.whole) << c.value;
    }
}

TEST(BuildJson, ReportsWholeExactlyWhenNothingWasCut) {
    // A value fits whole up to the last length the builder can write.
    for (std::size_t len = 990; len < 1030; ++len) {
        std::string value(len, 'p');
        bool whole = false;
        std::string out = build(1024, {"u", "a@b.c", "p", value.c_str(), nullptr}, &whole);
        bool complete = out == std::string(R"({"u":"a@b.c","p":")") + value + "\"}";
        EXPECT_EQ(whole, complete) << "length " << len;
    }
}

}  // namespace
