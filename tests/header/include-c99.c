/* SPDX-License-Identifier: MIT */
#include "auth-client.h"

/* Some use of the header, so the unit is not empty. */
const auth_io *c99_table = 0;

/* The named codes and the version are constant expressions in C99. */
#if AUTH_CLIENT_VERSION_MAJOR < 1 || AUTH_CLIENT_VERSION_MINOR < 0 || AUTH_CLIENT_VERSION_PATCH < 0
#error "the version macros are not numbers"
#endif
static const char c99_version[] = AUTH_CLIENT_VERSION_STRING;
const char *c99_version_text = c99_version;
const int32_t c99_codes[] = {AUTH_CLIENT_OK,
                             AUTH_CLIENT_REFUSED,
                             AUTH_CLIENT_FAILURE,
                             AUTH_CLIENT_STRENGTH_MAX,
                             AUTH_CLIENT_PASSWORD_ACCEPTABLE,
                             AUTH_CLIENT_PASSWORD_TOO_SHORT,
                             AUTH_CLIENT_PASSWORD_LETTERS_ONLY,
                             AUTH_CLIENT_EMAIL_PLAUSIBLE,
                             AUTH_CLIENT_EMAIL_INVALID};
