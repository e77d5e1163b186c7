// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <yyjson.h>

#include "encoders.h"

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
    EXPECT_NE(std::memchr(out.data(), '\0', capacity), nullptr);
    return out.data();
}

// The value of the only member of the object `body`, as yyjson reads it with
// `flags` (by default its strict reader); nothing when it is no such object.
std::optional<std::string> only_value(const std::string &body,
                                      yyjson_read_flag flags = YYJSON_READ_NOFLAG) {
    std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)> doc(
        yyjson_read(body.data(), body.size(), flags), yyjson_doc_free);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_obj(root) || yyjson_obj_size(root) != 1) return std::nullopt;
    yyjson_obj_iter iter = yyjson_obj_iter_with(root);
    yyjson_val *value = yyjson_obj_iter_get_val(yyjson_obj_iter_next(&iter));
    if (!yyjson_is_str(value)) return std::nullopt;
    return std::string(yyjson_get_str(value), yyjson_get_len(value));
}

TEST(BuildJson, MembersAndEscapes) {
    struct {
        std::initializer_list<const char *> args;
        const char *expected;
    } cases[] = {
        {{"u", "a@b.c", nullptr}, R"({"u":"a@b.c"})"},
        {{"u", "a@b.c", "p", "pw", nullptr}, R"({"u":"a@b.c","p":"pw"})"},
        {{"u", "x", "p", "y", "c", "z", nullptr}, R"({"u":"x","p":"y","c":"z"})"},
        {{"u", R"(say "hi" \o/)", nullptr}, R"({"u":"say \"hi\" \\o/"})"},
        {{"u", "line\nbreak\t\x01\xc3\xa9", nullptr}, "{\"u\":\"line\\nbreak\\t\\u0001\xc3\xa9\"}"},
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

TEST(BuildJson, EscapesEveryControlByte) {
    struct {
        char byte;
        const char *escaped;
    } cases[] = {
        {'\b', R"(\b)"},
        {'\f', R"(\f)"},
        {'\n', R"(\n)"},
        {'\r', R"(\r)"},
        {'\t', R"(\t)"},
        {'\x01', R"(\u0001)"},
        {'\x07', R"(\u0007)"},
        {'\x0b', R"(\u000B)"},
        {'\x0e', R"(\u000E)"},
        {'\x1b', R"(\u001B)"},
        {'\x1f', R"(\u001F)"},
        {'"', R"(\")"},
        {'\\', R"(\\)"},
        {' ', " "},
        {'/', "/"},
        {'\x7f', "\x7f"},
    };
    for (const auto &c : cases) {
        const char value[] = {'a', c.byte, 'z', '\0'};
        EXPECT_EQ(build(64, {"u", value, nullptr}), std::string(R"({"u":"a)") + c.escaped + "z\"}")
            << "byte " << int(c.byte);
    }
    // Every byte below 0x80 reads back, strictly, as itself. Bytes from 0x80
    // on go out unchanged: valid UTF-8 reads back strictly as well, a lone
    // such byte only for a reader that lets invalid UTF-8 through.
    for (int byte = 1; byte < 0x100; ++byte) {
        const char value[] = {'a', static_cast<char>(byte), 'z', '\0'};
        std::string body = build(64, {"u", value, nullptr});
        if (byte < 0x80) {
            EXPECT_EQ(only_value(body), std::string(value)) << "byte " << byte << ": " << body;
        } else {
            EXPECT_EQ(body, std::string(R"({"u":")") + value + "\"}");
            EXPECT_EQ(only_value(body), std::nullopt) << "byte " << byte;
            EXPECT_EQ(only_value(body, YYJSON_READ_ALLOW_INVALID_UNICODE), std::string(value));
        }
    }
    std::string utf8 = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91\t";
    EXPECT_EQ(only_value(build(64, {"u", utf8.c_str(), nullptr})), utf8);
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
    std::string controls(600, '\x01');
    for (std::size_t capacity = 3; capacity < 80; ++capacity) {
        for (const char *value :
             {quotes.c_str(), controls.c_str(), "abcdefghijklmnopqrstuvwxyz0123456789"}) {
            std::string out = build(capacity, {"u", "x", "p", value, "c", value, nullptr});
            yyjson_doc *doc = yyjson_read(out.data(), out.size(), 0);
            EXPECT_TRUE(doc && yyjson_is_obj(yyjson_doc_get_root(doc)))
                << "capacity " << capacity << ": " << out;
            yyjson_doc_free(doc);
        }
    }
}

TEST(BuildJson, CutsBeforeTheFirstByteThatFindsNoRoom) {
    // Capacity 16 leaves the value of "u" seven bytes, which then fill the
    // buffer with the closing quote, '}' and terminator. A byte whose escape
    // would not fit is left out, with everything after it.
    struct {
        const char *value;
        const char *expected;
        bool whole;
    } cases[] = {
        {"abcdefg", R"({"u":"abcdefg"})", true},  {"abcdefgh", R"({"u":"abcdefg"})", false},
        {"abcde\"", R"({"u":"abcde\""})", true},  {"abcdef\"", R"({"u":"abcdef"})", false},
        {"abcd\\e", R"({"u":"abcd\\e"})", true},  {"\"\"\"", R"({"u":"\"\"\""})", true},
        {"\"\"\"\"", R"({"u":"\"\"\""})", false}, {"a\x01", R"({"u":"a\u0001"})", true},
        {"ab\x01", R"({"u":"ab"})", false},       {"\x01\x02", R"({"u":"\u0001"})", false},
        {"a\n\n\n", R"({"u":"a\n\n\n"})", true},  {"ab\n\n\n", R"({"u":"ab\n\n"})", false},
    };
    for (const auto &c : cases) {
        bool whole = !c.whole;
        EXPECT_EQ(build(16, {"u", c.value, nullptr}, &whole), c.expected) << c.value;
        EXPECT_EQ(whole, c.whole) << c.value;
    }
}

TEST(BuildJson, WritesWholeExactlyWhatFitsWithItsTerminator) {
    // Values of one kind of byte ending in another, at lengths around the
    // limit: the body goes in whole exactly when its escaped form and the
    // terminator fit, whatever its last byte is.
    struct {
        char byte;
        const char *escaped;
    } kinds[] = {{'p', "p"}, {'"', R"(\")"}, {'\x01', R"(\u0001)"}, {'\n', R"(\n)"}};
    const std::string prefix = R"({"u":"a@b.c","p":")";
    for (const auto &fill : kinds) {
        for (const auto &last : kinds) {
            std::string value, escaped;
            while (prefix.size() + escaped.size() < 1040) {
                std::string expected = prefix + escaped + last.escaped + "\"}";
                if (expected.size() >= 1000) {
                    bool whole = false;
                    std::string out = build(
                        1024, {"u", "a@b.c", "p", (value + last.byte).c_str(), nullptr}, &whole);
                    EXPECT_EQ(whole, expected.size() + 1 <= 1024) << expected;
                    if (whole) {
                        EXPECT_EQ(out, expected);
                    }
                }
                value += fill.byte;
                escaped += fill.escaped;
            }
        }
    }
}

}  // namespace
