#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "auth-client.h"

namespace {

TEST(PasswordStrength, OnePointPerCriterion) {
    struct {
        const char *password;
        int score;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"abcdef", 2},          // length, lower case
        {"ABC", 1},             // upper case
        {"12345", 1},           // a digit, but only 5 bytes
        {"abc123", 3},          // length, digit, lower case
        {"Abcdef1!", 5},
        {"abcdefg\xc3\xa9", 3},  // length, lower case, other bytes
        {"      ", 2},          // length, other bytes
        {"\x01", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(auth_password_strength(c.password), c.score) << (c.password ? c.password : "NULL");
    }
}

TEST(PasswordChecks, SeeAClassWhereverItStandsInALongPassword) {
    // One byte of another class in a run of lower-case letters, first, in
    // the middle or last, at lengths around the widths a loop may be cut
    // into: the byte counts wherever it stands.
    struct {
        char byte;
        int strength;  // length, lower case and the byte's class
        int validate;
    } classes[] = {{'7', 3, 0}, {'Q', 3, 2}, {'-', 3, 0}, {'\x80', 3, 0}, {'p', 2, 2}};
    for (std::size_t length : {15, 16, 17, 31, 32, 33, 63, 64, 65, 4096}) {
        for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            for (const auto &c : classes) {
                std::string password(length, 'p');
                password[at] = c.byte;
                SCOPED_TRACE("length " + std::to_string(length) + ", byte " +
                             std::to_string(static_cast<unsigned char>(c.byte)) + " at " +
                             std::to_string(at));
                EXPECT_EQ(auth_password_strength(password.c_str()), c.strength);
                EXPECT_EQ(auth_password_validate(password.c_str()), c.validate);
            }
        }
    }
}

// The two password rules read plainly, a byte at a time.
struct PlainReading {
    int strength;
    int validate;
};

PlainReading read_plainly(const std::string &password) {
    bool digit = false, upper = false, lower = false, other = false;
    for (char byte : password) {
        auto c = static_cast<unsigned char>(byte);
        bool is_digit = c >= '0' && c <= '9', is_upper = c >= 'A' && c <= 'Z',
             is_lower = c >= 'a' && c <= 'z';
        digit |= is_digit;
        upper |= is_upper;
        lower |= is_lower;
        other |= !is_digit && !is_upper && !is_lower;
    }
    bool long_enough = password.size() >= 6;
    return {long_enough + digit + upper + lower + other, !long_enough ? 1 : digit || other ? 0 : 2};
}

// Runs of one byte or of all four classes, in which one byte of any value
// stands first, in the middle, last, or first of the bytes after the last
// whole 32-byte block.
const std::string kRuns[] = {"p", "Q", "5", "-", "\xff", "Aa1-"};

std::vector<std::size_t> places_in(std::size_t length) {
    std::vector<std::size_t> places = {0, length / 2, length - 1};
    if (length % 32 != 0) {
        places.push_back(length - length % 32);
    }
    return places;
}

// A text of `length` bytes repeating `run`, with `byte` at `at`, checked by
// both password functions against the plain reading.
void expect_plain_reading(const std::string &run, std::size_t length, std::size_t at,
                          unsigned char byte) {
    std::string password;
    while (password.size() < length) {
        password += run;
    }
    password.resize(length);
    password[at] = static_cast<char>(byte);
    PlainReading want = read_plainly(password);
    // Described only when a check fails.
    auto where = [&] {
        return "length " + std::to_string(length) + ", byte " + std::to_string(byte) + " at " +
               std::to_string(at) + " in a run starting with byte " +
               std::to_string(static_cast<unsigned char>(run[0]));
    };
    // In a heap block that ends at the terminator, so that AddressSanitizer
    // and valgrind see any read beyond it.
    auto exact = std::make_unique<char[]>(length + 1);
    std::memcpy(exact.get(), password.c_str(), length + 1);
    EXPECT_EQ(auth_password_strength(exact.get()), want.strength) << where();
    EXPECT_EQ(auth_password_validate(exact.get()), want.validate) << where();
}

// The bytes at the edges of the class ranges ('/' ':' around the digits,
// '@' '[' '`' '{' around the letters), the space and '+' among the
// punctuation, 0x7F, and bytes of 0x80 and above.
const unsigned char kEdgeBytes[] = {'/', '0', '9', ':', '@', 'A', 'Z', '[', '`', 'a',
                                    'z', '{', ' ', '+', 0x7f, 0x80, 0xc3, 0xff};

TEST(PasswordChecks, AgreeWithAPlainReadingForEveryByteValue) {
    for (const auto &run : kRuns) {
        for (std::size_t length : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 63,
                                   64, 65, 97}) {
            for (std::size_t at : places_in(length)) {
                for (int byte = 1; byte < 256; ++byte) {
                    expect_plain_reading(run, length, at, static_cast<unsigned char>(byte));
                }
            }
        }
    }
}

TEST(PasswordChecks, AgreeWithAPlainReadingWhereverTheByteStandsInShortTexts) {
    // Every length up to a block and one more, and around two blocks: a
    // text shorter than a block is read as words that overlap, a longer one
    // ends with a block that overlaps the one before.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 33; ++n) {
        lengths.push_back(n);
    }
    lengths.insert(lengths.end(), {47, 48, 49, 63, 64, 65});
    for (const auto &run : kRuns) {
        for (std::size_t length : lengths) {
            for (std::size_t at = 0; at < length; ++at) {
                for (unsigned char byte : kEdgeBytes) {
                    expect_plain_reading(run, length, at, byte);
                }
            }
        }
    }
}

TEST(PasswordChecks, AgreeWithAPlainReadingAcrossLongTexts) {
    // Around the 4 KiB pieces a long text is read in.
    for (const auto &run : kRuns) {
        for (std::size_t length : {1000, 4095, 4096, 4097, 8191, 8192, 8193}) {
            std::vector<std::size_t> places = places_in(length);
            for (std::size_t at : {4095, 4096, 8191}) {
                if (at < length) {
                    places.push_back(at);
                }
            }
            for (std::size_t at : places) {
                for (unsigned char byte : kEdgeBytes) {
                    expect_plain_reading(run, length, at, byte);
                }
            }
        }
    }
}

TEST(PasswordValidate, NeedsSixBytesAndOneNonLetter) {
    struct {
        const char *password;
        int code;
    } cases[] = {
        {nullptr, 1}, {"", 1}, {"ab1cd", 1}, {"abcdef", 2}, {"ABCDEFG", 2}, {"abcDEFgh", 2},
        {"abcde1", 0}, {"abcde!", 0}, {"      ", 0}, {"abcd\xc3\xa9", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(auth_password_validate(c.password), c.code) << (c.password ? c.password : "NULL");
    }
}

TEST(CheckEmail, TestsOnlyTheShape) {
    struct {
        const char *email;
        int code;
    } cases[] = {
        {"a@b.c", 0}, {"a@.c", 0}, {"a@b.c.", 0}, {"a@b.c.d", 0}, {"a b@c.d", 0},
        {"@b.c", 1},  {"a@b", 1},  {"a@b.", 1},   {"a.b@c", 1},   {"a@b@c.d", 1},
        {"", 1},      {nullptr, 1}, {"abc", 1},   {"a@", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(auth_check_email(c.email), c.code) << (c.email ? c.email : "NULL");
    }
}

TEST(LocalChecks, LeaveTheSessionAlone) {
    auth_parse_error("kept");
    auth_password_strength("Abcdef1!");
    auth_password_validate("abc");
    auth_check_email("a@b.c");
    EXPECT_STREQ(auth_last_error(), "kept");
}

}  // namespace
