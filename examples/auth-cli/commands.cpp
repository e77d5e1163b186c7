#include "commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "auth-client.h"
#include "outcome.h"
#include "secret-input.h"

namespace auth_cli {

namespace {

int exit_for(int32_t code) noexcept {
    if (code == 0) return exit_success;
    if (code == 1) return exit_refused;
    return exit_failure;
}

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
    if (!password || !secrets_from_terminal()) return password;
    std::optional<Secret> again = ask("New password again: ");
    if (!again) return std::nullopt;
    if (!(*again == *password)) {
        std::fprintf(stderr, "auth-cli: the two passwords differ\n");
        return std::nullopt;
    }
    return password;
}

int run_login(const char *email, const Options &options) {
    std::optional<Secret> password = ask("Password: ");
    if (!password) return exit_no_input;
    int32_t code = auth_login(email, password->c_str());
    print_outcome(code, true, options.show_token);
    return exit_for(code);
}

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
    return exit_for(code);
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
    std::optional<Secret> passcode = ask("Passcode: ");
    if (!passcode) return exit_no_input;
    int32_t code = auth_update_password(email, password->c_str(), passcode->c_str());
    print_outcome(code, false, false);
    return exit_for(code);
}

int run_password_strength(const char *, const Options &) {
    std::optional<Secret> password = ask("Password: ");
    if (!password) return exit_no_input;
    std::printf("strength: %d\n", static_cast<int>(auth_password_strength(password->c_str())));
    return exit_success;
}

const char *validation_meaning(int32_t code) noexcept {
    switch (code) {
    case 0: return "acceptable";
    case 1: return "too short";
    case 2: return "letters only";
    default: return "unknown";
    }
}

int run_validate_password(const char *, const Options &) {
    std::optional<Secret> password = ask("Password: ");
    if (!password) return exit_no_input;
    int32_t code = auth_password_validate(password->c_str());
    std::printf("result: %d (%s)\n", static_cast<int>(code), validation_meaning(code));
    return code == 0 ? exit_success : exit_refused;
}

int run_check_email(const char *email, const Options &) {
    int32_t code = auth_check_email(email);
    std::printf("result: %d (%s)\n", static_cast<int>(code),
                code == 0 ? "plausible" : "not an e-mail address");
    return code == 0 ? exit_success : exit_refused;
}

constexpr Command command_table[] = {
    {"login", "EMAIL", true, "log in and show the session",
     "Reads the password, then logs in. Prints the result code, the last error,\n"
     "and the token (masked unless --show-token) and user id of the session.\n"
     "Exit status: 0 logged in, 1 refused by the service, 2 failed.",
     run_login},
    {"register", "EMAIL", true, "create an account (and log in)",
     "Reads the new password (twice on a terminal), then registers the account;\n"
     "when the service opens no session, the library logs in. Prints as login.\n"
     "Exit status: 0 registered, 1 refused by the service, 2 failed.",
     run_register},
    {"find-user", "EMAIL", false, "ask whether an account exists",
     "Prints the result code and the last error.\n"
     "Exit status: 0 found, 1 not found (or refused), 2 failed.",
     run_find_user},
    {"send-passcode", "EMAIL", false, "have a passcode sent to the account",
     "Prints the result code and the last error.\n"
     "Exit status: 0 sent, 2 failed (a refusal included).",
     run_send_passcode},
    {"check-passcode", "EMAIL", false, "check a passcode",
     "Reads the passcode, then asks the service whether it is right.\n"
     "Exit status: 0 right, 1 wrong, 2 failed.",
     run_check_passcode},
    {"update-password", "EMAIL", false, "set a new password with a passcode",
     "Reads the new password (twice on a terminal), then the passcode, and sets\n"
     "the new password. From standard input: the password on the first line,\n"
     "the passcode on the second.\n"
     "Exit status: 0 changed, 2 failed (a refusal included).",
     run_update_password},
    {"password-strength", "", false, "score a password from 0 to 5 (local)",
     "Reads the password and prints its score; nothing is sent.\n"
     "One point each: 6 bytes or more, a digit, another byte (not a letter or\n"
     "digit), an upper-case letter, a lower-case letter.\n"
     "Exit status: 0.",
     run_password_strength},
    {"validate-password", "", false, "judge a new password (local)",
     "Reads the password and prints 0 acceptable, 1 too short (under 6 bytes)\n"
     "or 2 letters only; nothing is sent.\n"
     "Exit status: 0 acceptable, 1 not acceptable.",
     run_validate_password},
    {"check-email", "EMAIL", false, "check the shape of an e-mail address (local)",
     "Prints 0 plausible or 1 not an e-mail address; nothing is sent.\n"
     "Exit status: 0 plausible, 1 not an e-mail address.",
     run_check_email},
};

}  // namespace

std::span<const Command> commands() noexcept { return command_table; }

const Command *find_command(std::string_view name) noexcept {
    for (const Command &command : command_table)
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace auth_cli
