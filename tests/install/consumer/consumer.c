/* SPDX-License-Identifier: MIT */
/*
 * A program built against an installed auth-client, as a user of the
 * library would build it. It makes a few calls that need no network and
 * prints the file the library was loaded from, so that its caller can tell
 * an installed copy from the one in the build tree.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <auth-client.h>

#define STRINGIFY(x) #x
#define VERSION_OF(major, minor, patch) STRINGIFY(major) "." STRINGIFY(minor) "." STRINGIFY(patch)

int main(void) {
    int failures = 0;
    /* The version macros of the installed header agree with one another. */
    if (strcmp(AUTH_CLIENT_VERSION_STRING,
               VERSION_OF(AUTH_CLIENT_VERSION_MAJOR, AUTH_CLIENT_VERSION_MINOR,
                          AUTH_CLIENT_VERSION_PATCH)) != 0) {
        fprintf(stderr, "version %s is not its parts\n", AUTH_CLIENT_VERSION_STRING);
        failures++;
    }
    if (auth_check_email("ada@example.com") != AUTH_CLIENT_EMAIL_PLAUSIBLE) {
        fprintf(stderr, "a plausible address was refused\n");
        failures++;
    }
    if (auth_check_email("ada.example.com") != AUTH_CLIENT_EMAIL_INVALID) {
        fprintf(stderr, "an address without @ was accepted\n");
        failures++;
    }
    /* The token buffer lives in the library: its address names the file. */
    const char *token = auth_get_token();
    if (token == NULL || strcmp(token, "") != 0) {
        fprintf(stderr, "the token is not empty before any login\n");
        failures++;
    }
    Dl_info info;
    if (token == NULL || dladdr(token, &info) == 0 || info.dli_fname == NULL) {
        fprintf(stderr, "cannot tell where the library was loaded from\n");
        return 1;
    }
    printf("version %s\n%s\n", AUTH_CLIENT_VERSION_STRING, info.dli_fname);
    return failures == 0 ? 0 : 1;
}
