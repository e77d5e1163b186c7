/*
 * A small host program: walks through the account operations against the
 * service addresses the library was built with, printing what each call
 * returned and what it left in the session buffers.
 */
#include <stdio.h>
#include <string.h>

#include "auth-client.h"

/* A session token is a credential: show only enough to tell tokens apart. */
static void show_token(const char *token) {
    size_t len = strlen(token);
    if (len == 0) {
        printf("  token       : (none)\n");
    } else if (len <= 8) {
        printf("  token       : (%u characters)\n", (unsigned)len);
    } else {
        printf("  token       : %.4s... (%u characters)\n", token, (unsigned)len);
    }
}

static void show(const char *what, int32_t code) {
    printf("%s\n", what);
    printf("  result code : %d\n", (int)code);
    printf("  last error  : \"%s\"\n", auth_last_error());
    show_token(auth_get_token());
    printf("  user id     : \"%s\"\n\n", auth_get_user_id());
}

int main(void) {
    const char *email = "ada@example.com";
    const char *password = "correct-horse-7";

    auth_init();

    show("Register a new account (the service opens no session, so the library logs in):",
         auth_register(email, password));
    show("Log in with the same credentials:", auth_login(email, password));
    show("Log in with a wrong password (refused by the service):",
         auth_login(email, "not-my-password"));
    show("Log in while the service fails (HTTP 500):",
         auth_login("ada@unavailable.test", password));

    auth_cleanup();
    return 0;
}
