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

int main(void) {
    int failures = 0;
    if (auth_check_email("ada@example.com") != 0) {
        fprintf(stderr, "a plausible address was refused\n");
        failures++;
    }
    if (auth_check_email("ada.example.com") != 1) {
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
    printf("%s\n", info.dli_fname);
    return failures == 0 ? 0 : 1;
}
