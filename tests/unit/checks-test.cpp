// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "auth-client.h"

namespace {

TEST(PasswordStrength, OnePointPerCriterion) {
    struct {
        const char *password;
        int score;
    } cases[] = {
        {nullptr, 0},    {"", 0},
        {"abcdef", 2},                            // length, lower case
        {"ABC", 1},                               // upper case
        {"12345", 1},                             // a digit, but only 5 bytes
        {"abc123", 3},                            // length, digit, lower case
        {"Abcdef1!", 5}, {"abcdefg\xc3\xa9", 3},  // length, lower case, other bytes
        {"      ", 2},                            // length, other bytes
        {"\x01", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(auth_password_strength(c.password), c.score)
            << (c.password ? c.password : "NULL");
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

TEST(PasswordChecks, ClassifyTheBytesAtTheEdgesOfEachRange) {
    // Two bytes score one point when they share a class and two otherwise,
    // so each byte at the edge of a range is paired with one of each class.
    const char digit = '5', upper = 'M', lower = 'm', other = '-';
    struct {
        unsigned char byte;
        char same_class;
    } cases[] = {
        {'/', other}, {'0', digit},  {'9', digit},  {':', other},  {'@', other}, {'A', upper},
        {'Z', upper}, {'[', other},  {'`', other},  {'a', lower},  {'z', lower}, {'{', other},
        {' ', other}, {0x7f, other}, {0x80, other}, {0xff, other},
    };
    for (const auto &c : cases) {
        for (char partner : {digit, upper, lower, other}) {
            const char pair[] = {static_cast<char>(c.byte), partner, '\0'};
            SCOPED_TRACE("byte " + std::to_string(c.byte) + " beside '" + partner + "'");
            EXPECT_EQ(auth_password_strength(pair), partner == c.same_class ? 1 : 2);
        }
    }
}

TEST(PasswordValidate, NeedsSixBytesAndOneNonLetter) {
    struct {
        const char *password;
        int code;
    } cases[] = {
        {nullptr, 1},    {"", 1},       {"ab1cd", 1},  {"abcdef", 2}, {"ABCDEFG", 2},
        {"abcDEFgh", 2}, {"abcde1", 0}, {"abcde!", 0}, {"      ", 0}, {"abcd\xc3\xa9", 0},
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
        {"a@b.c", 0}, {"a@.c", 0},  {"a@b.c.", 0}, {"a@b.c.d", 0}, {"a b@c.d", 0},
        {"@b.c", 1},  {"a@b", 1},   {"a@b.", 1},   {"a.b@c", 1},   {"a@b@c.d", 1},
        {"", 1},      {nullptr, 1}, {"abc", 1},    {"a@", 1},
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
