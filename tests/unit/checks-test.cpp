#include <gtest/gtest.h>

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
