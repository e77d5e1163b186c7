/* SPDX-License-Identifier: MIT */
/*
 * A small host program: walks through the account operations against the
 * service addresses the library was built with (registration, login, the
 * local checks, and the forgot-password flow), printing what each call
 * returned, the kind of its failure and the HTTP status of its answer, and
 * what it left in the session buffers.
 */
#include <stdio.h>
#include <stdlib.h>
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

static const char *result_meaning(int32_t code) {
    switch (code) {
    case AUTH_CLIENT_OK: return "success";
    case AUTH_CLIENT_REFUSED: return "refused by the service";
    default: return "failure";
    }
}

static const char *kind_meaning(int32_t kind) {
    switch (kind) {
    case AUTH_CLIENT_KIND_NONE: return "none";
    case AUTH_CLIENT_KIND_ARGUMENT: return "argument";
    case AUTH_CLIENT_KIND_NETWORK: return "network";
    case AUTH_CLIENT_KIND_TIMEOUT: return "timeout";
    case AUTH_CLIENT_KIND_TLS: return "TLS";
    case AUTH_CLIENT_KIND_CERTIFICATE: return "certificate";
    case AUTH_CLIENT_KIND_STATUS: return "unexpected HTTP status";
    case AUTH_CLIENT_KIND_ANSWER: return "unusable answer";
    case AUTH_CLIENT_KIND_TRANSPORT: return "transport";
    case AUTH_CLIENT_KIND_CANCELLED: return "cancelled";
    case AUTH_CLIENT_KIND_INTERNAL: return "internal";
    default: return "unknown";
    }
}

static const char *validation_meaning(int32_t code) {
    switch (code) {
    case AUTH_CLIENT_PASSWORD_ACCEPTABLE: return "acceptable";
    case AUTH_CLIENT_PASSWORD_TOO_SHORT: return "too short";
    case AUTH_CLIENT_PASSWORD_LETTERS_ONLY: return "letters only";
    default: return "unknown";
    }
}

static void show(const char *what, int32_t code) {
    printf("%s\n", what);
    printf("  result code : %d (%s)\n", (int)code, result_meaning(code));
    printf("  last error  : \"%s\"\n", auth_last_error());
    printf("  kind        : %d (%s)\n", (int)auth_last_error_kind(),
           kind_meaning(auth_last_error_kind()));
    printf("  HTTP status : %lld\n", (long long)auth_last_http_status());
    show_token(auth_get_token());
    printf("  user id     : \"%s\"\n\n", auth_get_user_id());
}

/*
 * The stand-in service "mails" each passcode by appending a line
 * "<e-mail> <passcode>" to the file named by STANDIN_MAILBOX; reading it is
 * the user opening their mail. Leaves the last passcode sent to `email`.
 */
static int read_passcode(const char *email, char *out, size_t size) {
    const char *path = getenv("STANDIN_MAILBOX");
    FILE *mailbox = path ? fopen(path, "r") : NULL;
    char to[320], code[64];
    int found = 0;
    if (!mailbox) return 0;
    while (fscanf(mailbox, "%319s %63s", to, code) == 2) {
        if (strcmp(to, email) == 0 && strlen(code) < size) {
            memcpy(out, code, strlen(code) + 1);
            found = 1;
        }
    }
    fclose(mailbox);
    return found;
}

static void show_checks(void) {
    const char *passwords[] = {"abc", "abcdef", "abc123", "Abcdef1!"};
    const char *emails[] = {"ada@example.com", "ada@example", "@example.com"};
    size_t i;
    printf("Local checks (nothing is sent):\n");
    for (i = 0; i < sizeof passwords / sizeof *passwords; ++i) {
        int32_t valid = auth_password_validate(passwords[i]);
        printf("  password %-10s strength %d of %d, validate %d (%s)\n", passwords[i],
               (int)auth_password_strength(passwords[i]), AUTH_CLIENT_STRENGTH_MAX, (int)valid,
               validation_meaning(valid));
    }
    for (i = 0; i < sizeof emails / sizeof *emails; ++i) {
        int32_t shape = auth_check_email(emails[i]);
        printf("  e-mail %-17s check %d (%s)\n", emails[i], (int)shape,
               shape == AUTH_CLIENT_EMAIL_PLAUSIBLE ? "plausible" : "not an e-mail address");
    }
    printf("\n");
}

static void show_recovery(const char *email) {
    char passcode[64] = "";
    const char *new_password = "battery-staple-9";

    show("Forgot password: is there an account for the address?", auth_find_user(email));
    show("Is there one for an unknown address?", auth_find_user("nobody@example.com"));
    show("Have a passcode sent to the address:", auth_send_passcode(email));
    if (!read_passcode(email, passcode, sizeof passcode)) {
        printf("No passcode arrived in the mailbox.\n");
        return;
    }
    printf("The user reads the passcode %s in their mail.\n\n", passcode);
    show("Check a mistyped passcode:", auth_check_passcode(email, "000000x"));
    show("Check the passcode:", auth_check_passcode(email, passcode));
    show("Set a new password with the passcode:",
         auth_update_password(email, new_password, passcode));
    show("Log in with the new password:", auth_login(email, new_password));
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

    show_checks();
    show_recovery(email);

    auth_cleanup();
    return 0;
}
