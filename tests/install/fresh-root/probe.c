/* SPDX-License-Identifier: MIT */
/*
 * Built with pkg-config against the installed packages: a local check, and
 * a login that cannot reach the service. Prints the strength, the login's
 * result and the error text, one per line.
 */
#include <stdio.h>

#include <auth-client.h>

int main(void) {
    printf("%d\n", (int)auth_password_strength("Ab1-xyz"));
    printf("%d\n", (int)auth_login("ada@example.com", "correct-horse-7"));
    printf("%s\n", auth_last_error());
    return 0;
}
