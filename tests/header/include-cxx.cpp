// SPDX-License-Identifier: MIT
#include "auth-client.h"

// The header alone, as a C++ host includes it.
const auth_io *cxx_table = nullptr;

// The named codes are the documented values, usable as constants; the
// negative one is parenthesised.
static_assert(AUTH_CLIENT_OK == 0 && AUTH_CLIENT_REFUSED == 1 && -AUTH_CLIENT_FAILURE == 1);
static_assert(AUTH_CLIENT_VERSION_MAJOR >= 1, "the version macros are numbers");
