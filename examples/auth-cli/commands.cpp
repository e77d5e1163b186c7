// SPDX-License-Identifier: MIT
#include "commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "auth-client.h"
#include "outcome.h"
#include "secret-input.h"

namespace auth_cli {

namespace {

// A refusal is HTTP 400. auth_send_passcode() and auth_update_password()
// return -1 for every status but 200, so their documented text for a 400
// (`refusal`) tells it apart there.
int exit_for(int32_t code, std::string_view refusal = {}) noexcept {
    if (auth_last_error_kind() == AUTH_CLIENT_KIND_CANCELLED) return exit_interrupted;
    if (code == AUTH_CLIENT_OK) return exit_success;
    if (code == AUTH_CLIENT_REFUSED) return exit_refused;
    if (!refusal.empty() && std::string_view(auth_last_error()) == refusal) return exit_refused;
    return exit_failure;
}

// Reports the reason on stderr itself, so a caller that gets nullopt just returns exit_no_input
// and prints no second message. Standard output stays free for results.
std::optional<Secret> ask(const char *prompt) {
    std::string why;
    std::optional<Secret> secret = read_secret(prompt, why);
    if (!secret) std::fprintf(stderr, "auth-cli: %s\n", why.c_str());
    return secret;
}

// A new password is typed twice on a terminal, where a typo cannot be seen;
// from standard input it is read once.
std::optional<Secret> ask_new_password() {
    std::optional<Secret> password = ask("New password: ");
    // Two cases leave here: the read failed and ask() has already said why, or input is not a
    // terminal. Asking again in the second case would swallow the next line, which for
    // update-password is the passcode.
    if (!password || !secrets_from_terminal()) return password;
    std::optional<Secret> again = ask("New password again: ");
    if (!again) return std::nullopt;
    // A mismatch returns the same nullopt as a failed read, so callers end with exit_no_input and
    // make no request.
    if (!(*again == *password)) {
        std::fprintf(stderr, "auth-cli: the two passwords differ\n");
        return std::nullopt;
    }
    return password;
}

// The password is read before the library is called, so a failed read sends nothing. The status
// comes from the result code alone, while print_outcome() shows the session that the call left in
// the library.
int run_login(const char *email, const Options &options) {
    std::optional<Secret> password = ask("Password: ");
    if (!password) return exit_no_input;
    int32_t code = auth_login(email, password->c_str());
    print_outcome(code, true, options.show_token);
    return exit_for(code);
}

// Differs from run_login() in how the password is read: a new one goes through ask_new_password(),
// where a typo on a terminal shows up as a mismatch.
int run_register(const char *email, const Options &options) {
    std::optional<Secret> password = ask_new_password();
    if (!password) return exit_no_input;
    int32_t code = auth_register(email, password->c_str());
    print_outcome(code, true, options.show_token);
    return exit_for(code);
}

int run_find_user(const char *email, const Options &) {
    int32_t code = auth_find_user(email);
    print_outcome(code, false, false);
    return exit_for(code);
}

int run_send_passcode(const char *email, const Options &) {
    int32_t code = auth_send_passcode(email);
    print_outcome(code, false, false);
    // The text must match the library's error byte for byte; if the two drift apart, a refusal
    // exits with 2 instead of 1. exit_for() reads the last error afresh, so no other library call
    // belongs between auth_send_passcode() and this line.
    return exit_for(code, "SentPassCode: HTTP 400");
}

int run_check_passcode(const char *email, const Options &) {
    std::optional<Secret> passcode = ask("Passcode: ");
    if (!passcode) return exit_no_input;
    int32_t code = auth_check_passcode(email, passcode->c_str());
    print_outcome(code, false, false);
    return exit_for(code);
}

int run_update_password(const char *email, const Options &) {
    std::optional<Secret> password = ask_new_password();
    if (!password) return exit_no_input;
    // The password comes before the passcode, as the help text promises to scripts that pipe in
    // two lines. Swapping the two reads would send each secret in the other's place.
    std::optional<Secret> passcode = ask("Passcode: ");
    if (!passcode) return exit_no_input;
    int32_t code = auth_update_password(email, password->c_str(), passcode->c_str());
    print_outcome(code, false, false);
    return exit_for(code, "UpdatePassword: HTTP 400");
}

// The operand is unnamed because it is null here: the table gives this subcommand an empty
// operand, and run() in main.cpp then rejects a positional word.
int run_password_strength(const char *, const Options &) {
    std::optional<Secret> password = ask("Password: ");
    if (!password) return exit_no_input;
    // The score goes to the output and not into the exit status, so a weak password scoring 1
    // still exits with 0.
    std::printf("strength: %d\n", static_cast<int>(auth_password_strength(password->c_str())));
    return exit_success;
}

// Covers the validation codes alone; they are a separate set from the result codes that exit_for()
// judges.
const char *validation_meaning(int32_t code) noexcept {
    switch (code) {
    case AUTH_CLIENT_PASSWORD_ACCEPTABLE: return "acceptable";
    case AUTH_CLIENT_PASSWORD_TOO_SHORT: return "too short";
    case AUTH_CLIENT_PASSWORD_LETTERS_ONLY: return "letters only";
    default: return "unknown";
    }
}

int run_validate_password(const char *, const Options &) {
    std::optional<Secret> password = ask("Password: ");
    if (!password) return exit_no_input;
    int32_t code = auth_password_validate(password->c_str());
    std::printf("result: %d (%s)\n", static_cast<int>(code), validation_meaning(code));
    // Both kinds of rejection share one exit status: a password of letters only prints "result: 2
    // (letters only)" and exits with 1. A script that needs the reason has to read the output.
    return code == AUTH_CLIENT_PASSWORD_ACCEPTABLE ? exit_success : exit_refused;
}

// The verdict is the returned code itself, so neither the last error nor a session is printed.
int run_check_email(const char *email, const Options &) {
    int32_t code = auth_check_email(email);
    std::printf("result: %d (%s)\n", static_cast<int>(code),
                code == AUTH_CLIENT_EMAIL_PLAUSIBLE ? "plausible" : "not an e-mail address");
    return code == AUTH_CLIENT_EMAIL_PLAUSIBLE ? exit_success : exit_refused;
}

constexpr Command command_table[] = {
    {"login", "EMAIL", true, "the password", "log in and show the session",
     "Reads the password, then logs in. Prints the result code, the last error,\n"
     "and the token (masked unless --show-token) and user id of the session.",
     "0 logged in, 1 refused by the service, 2 failed", run_login, true},
    {"register", "EMAIL", true, "the new password", "create an account (and log in)",
     "Reads the new password (twice on a terminal), then registers the account;\n"
     "when the service opens no session, the library logs in. Prints as login.",
     "0 registered, 1 refused by the service, 2 failed", run_register, true},
    {"find-user", "EMAIL", false, "", "ask whether an account exists",
     "Prints the result code and the last error.",
     "0 found, 1 not found (refused by the service), 2 failed", run_find_user, true},
    {"send-passcode", "EMAIL", false, "", "have a passcode sent to the account",
     "Prints the result code and the last error. The library reports a refusal\n"
     "(HTTP 400) as result -1 with the error \"SentPassCode: HTTP 400\".",
     "0 sent, 1 refused by the service, 2 failed", run_send_passcode, true},
    {"check-passcode", "EMAIL", false, "the passcode", "check a passcode",
     "Reads the passcode, then asks the service whether it is right. Prints the\n"
     "result code and the last error.",
     "0 right, 1 wrong (refused by the service), 2 failed", run_check_passcode, true},
    {"update-password", "EMAIL", false, "the new password or the passcode",
     "set a new password with a passcode",
     "Reads the new password (twice on a terminal), then the passcode, and sets\n"
     "the new password. From standard input: the password on the first line,\n"
     "the passcode on the second. Prints the result code and the last error.\n"
     "The library reports a refusal (HTTP 400, a wrong passcode, say) as result\n"
     "-1 with the error \"UpdatePassword: HTTP 400\".",
     "0 changed, 1 refused by the service, 2 failed", run_update_password, true},
    {"password-strength", "", false, "the password", "score a password from 0 to 5 (local)",
     "Reads the password and prints its score; nothing is sent.\n"
     "One point each: 6 bytes or more, a digit, another byte (not a letter or\n"
     "digit), an upper-case letter, a lower-case letter.",
     "0 scored", run_password_strength, false},
    {"validate-password", "", false, "the password", "judge a new password (local)",
     "Reads the password and prints 0 acceptable, 1 too short (under 6 bytes)\n"
     "or 2 letters only; nothing is sent.",
     "0 acceptable, 1 not acceptable", run_validate_password, false},
    {"check-email", "EMAIL", false, "", "check the shape of an e-mail address (local)",
     "Prints 0 plausible or 1 not an e-mail address; nothing is sent.",
     "0 plausible, 1 not an e-mail address", run_check_email, false},
};

}  // namespace

// The span and the pointers from find_command() refer to a constant with static storage, so they
// stay valid for the whole run.
std::span<const Command> commands() noexcept { return command_table; }

const Command *find_command(std::string_view name) noexcept {
    // Names must match in full: "log" does not find "login", and an unknown name yields null,
    // which the caller has to test.
    for (const Command &command : command_table)
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace auth_cli
