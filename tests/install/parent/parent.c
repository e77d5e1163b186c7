/* SPDX-License-Identifier: MIT */
/*
 * A program of a project that builds auth-client inside its own build: it
 * links the library by the name the installed package gives it, and makes
 * calls that need no network.
 */
#include <stdio.h>

#include <auth-client.h>

int main(void) {
    int failures = 0;
    /* Long enough, a digit, an other byte and lower-case letters. */
    if (auth_password_strength("correct-horse-7") != 4) {
        fprintf(stderr, "correct-horse-7 scored %d, not 4\n",
                (int)auth_password_strength("correct-horse-7"));
        failures++;
    }
    if (auth_password_validate("horses") != AUTH_CLIENT_PASSWORD_LETTERS_ONLY) {
        fprintf(stderr, "a password of letters alone was not refused as such\n");
        failures++;
    }
    printf("version %s\n", AUTH_CLIENT_VERSION_STRING);
    return failures == 0 ? 0 : 1;
}
