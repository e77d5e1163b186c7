// SPDX-License-Identifier: MIT
// Distinctive secrets, and the check that none of the library's texts holds
// any piece of them (a cut copy would still give a secret away).
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "auth-client.h"

namespace test {

inline constexpr const char kPassword[] = "Zq9#pw7TlMxW";
inline constexpr const char kPasscode[] = "Kx4!pc2RvNeJ";

// True when `text` holds any run of six bytes of `secret`.
inline bool holds_piece_of(std::string_view text, std::string_view secret) {
    for (std::size_t i = 0; i + 6 <= secret.size(); ++i)
        if (text.find(secret.substr(i, 6)) != std::string_view::npos) return true;
    return false;
}

inline void expect_no_secret() {
    for (const char *text :
         {auth_last_error(), auth_result(), auth_get_token(), auth_get_user_id()}) {
        for (const char *secret : {kPassword, kPasscode}) {
            EXPECT_FALSE(holds_piece_of(text, secret)) << "\"" << text << "\"";
        }
    }
}

}  // namespace test
