// SPDX-License-Identifier: MIT
// auth-cli: a command-line host of the auth-client library, for trying the
// account service by hand or from scripts. One subcommand per operation;
// passwords and passcodes are read from the terminal or standard input.
#include <signal.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "auth-client.h"
#include "commands.h"

namespace {

using namespace auth_cli;

// Shared by the general help and the help of subcommands that read a secret. It ends with a
// newline, so the formats that print it add one only where they want a blank line.
constexpr const char *secrets_note =
    "Passwords and passcodes are never taken from the command line, where other\n"
    "users can read them in the process list: on a terminal they are asked for\n"
    "with echo off; otherwise each is one line of standard input.\n";

// The statuses beyond 0, 1 and 2, which mean the same for every subcommand.
constexpr const char *usage_status = "64 bad command line";
constexpr const char *no_input_status = "66 a password or passcode could not be read";
constexpr const char *internal_status = "70 internal error (out of memory, output not written)";
constexpr const char *interrupted_status = "130 the request was cancelled with Ctrl-C";

// Ctrl-C ends the request in progress: auth_cancel() makes it return at once,
// cancelled, and the subcommand then exits with exit_interrupted, its
// secrets wiped. With no request running (before it, or while a secret is
// read from a pipe), Ctrl-C ends the tool as it would without the handler; a
// secret typed on the terminal has a handler of its own meanwhile, which
// puts echo back first.
extern "C" void cancel_the_request(int signal_number) {
    if (auth_cancel() == 1) return;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void cancel_requests_on_ctrl_c() noexcept {
    struct sigaction on_interrupt = {};
    on_interrupt.sa_handler = cancel_the_request;
    sigemptyset(&on_interrupt.sa_mask);
    sigaction(SIGINT, &on_interrupt, nullptr);
}

// Takes the stream because help goes to stdout and usage errors to stderr. The "%.*s" form passes
// each length along, since a string_view need not end in a null byte; the precision must be an
// int, hence the casts. For login it prints "Usage: auth-cli login [--show-token] EMAIL".
void print_usage_line(std::FILE *to, const Command &command) {
    std::fprintf(to, "Usage: auth-cli %.*s%s%s%.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), command.takes_show_token ? " [--show-token]" : "",
                 command.operand.empty() ? "" : " ", static_cast<int>(command.operand.size()),
                 command.operand.data());
}

void print_help() {
    std::printf(
        "Usage: auth-cli SUBCOMMAND [--show-token] [EMAIL]\n"
        "       auth-cli SUBCOMMAND --help\n"
        "       auth-cli --version\n\n"
        "Tries the account service through the auth-client library, at the\n"
        "service addresses the library was built with (--version names them).\n\n"
        "Subcommands:\n");
    for (const Command &command : commands()) {
        std::string_view operand = command.operand;
        int width = 24 - static_cast<int>(command.name.size()) - 1;
        std::printf("  %.*s %-*.*s %.*s\n", static_cast<int>(command.name.size()),
                    command.name.data(), width, static_cast<int>(operand.size()), operand.data(),
                    static_cast<int>(command.summary.size()), command.summary.data());
    }
    std::printf(
        "\nOptions:\n"
        "  --help        this text; after a subcommand, that subcommand's help\n"
        "  --version     the library's version and service addresses\n"
        "  --show-token  (login, register) print the token in full; by default only\n"
        "                its first 4 characters and its length are shown\n\n"
        "%s\n"
        "Exit status: 0 success, 1 refused by the service (HTTP 400) or check not\n"
        "passed, 2 failure (transport, unexpected status, missing input),\n"
        "%s, %s,\n%s,\n%s.\n",
        secrets_note, usage_status, no_input_status, internal_status, interrupted_status);
}

void print_version() {
    std::printf(
        "auth-cli, built with auth-client %s\n"
        "account service: %s\n"
        "AAA service:     %s\n",
        AUTH_CLIENT_VERSION_STRING, AUTH_CLI_ACCOUNT_API_BASE, AUTH_CLI_AAA_API_BASE);
}

void print_command_help(const Command &command) {
    print_usage_line(stdout, command);
    std::printf("\n%.*s: %.*s.\n%.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                static_cast<int>(command.summary.size()), command.summary.data(),
                static_cast<int>(command.details.size()), command.details.data());
    if (!command.secrets.empty()) std::printf("\n%s", secrets_note);
    if (command.takes_show_token)
        std::printf(
            "\n--show-token prints the token in full; it is a credential, so by default\n"
            "only its first 4 characters and its length are shown.\n");
    std::printf("\nExit status: %.*s,\n  %s,\n", static_cast<int>(command.exits.size()),
                command.exits.data(), usage_status);
    if (!command.secrets.empty())
        std::printf("  66 %.*s could not be read,\n", static_cast<int>(command.secrets.size()),
                    command.secrets.data());
    std::printf("  %s", internal_status);
    if (command.talks_to_the_service) std::printf(",\n  %s", interrupted_status);
    std::printf(".\n");
}

// An unknown option is named only when it looks like one (-x, --name):
// anything else after a dash may be a password typed where it does not belong.
bool looks_like_an_option(std::string_view word) noexcept {
    // The caller has already seen the leading dash, so the second character decides: "-x" may be
    // named, "-1" and a bare "--" may not. The cast matters because isalpha() is undefined for
    // negative char values.
    if (word.size() == 2) return std::isalpha(static_cast<unsigned char>(word[1])) != 0;
    // Longer words need two dashes, at most 32 characters, and nothing but lower-case letters and
    // dashes after them. "--show-tokn" passes and is named in the message; "--Pass1" fails on its
    // capital and its digit.
    if (word.size() < 3 || word.size() > 32 || word.substr(0, 2) != "--") return false;
    for (char c : word.substr(2))
        if (!(std::islower(static_cast<unsigned char>(c)) || c == '-')) return false;
    return true;
}

// The words after the subcommand are never echoed: one may be a password
// typed where it does not belong.
int refuse(const Command &command, const char *why) {
    // Callers pass a fixed text as the reason, which is what keeps the user's own words out of the
    // message.
    std::fprintf(stderr, "auth-cli: %s\n", why);
    print_usage_line(stderr, command);
    return exit_usage;
}

int run(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "Usage: auth-cli SUBCOMMAND [--show-token] [EMAIL] "
                     "(auth-cli --help lists the subcommands)\n");
        return exit_usage;
    }
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_help();
        return exit_success;
    }
    if (name == "--version") {
        print_version();
        return exit_success;
    }
    const Command *command = find_command(name);
    if (!command) {
        std::fprintf(stderr, "auth-cli: unknown subcommand \"%s\" (auth-cli --help lists them)\n",
                     argv[1]);
        return exit_usage;
    }
    Options options;
    const char *operand = nullptr;
    for (int i = 2; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            print_command_help(*command);
            return exit_success;
        }
    }
    for (int i = 2; i < argc; ++i) {
        std::string_view word = argv[i];
        if (word == "--show-token" && command->takes_show_token) {
            options.show_token = true;
        } else if (word.size() > 1 && word[0] == '-') {
            if (!looks_like_an_option(word))
                return refuse(*command,
                              "unknown option (passwords and passcodes are never "
                              "taken from the command line; they are read from the "
                              "terminal or standard input)");
            std::fprintf(stderr, "auth-cli: unknown option \"%s\" for %.*s\n", argv[i],
                         static_cast<int>(command->name.size()), command->name.data());
            print_usage_line(stderr, *command);
            return exit_usage;
        } else if (!operand && !command->operand.empty()) {
            operand = argv[i];
        } else {
            return refuse(*command,
                          "too many arguments (passwords and passcodes are never "
                          "taken from the command line; they are read from the "
                          "terminal or standard input)");
        }
    }
    if (!operand && !command->operand.empty()) return refuse(*command, "missing e-mail address");

    cancel_requests_on_ctrl_c();
    int status = command->run(operand, options);
    auth_cleanup();  // the token is a credential: leave no copy behind
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "auth-cli: cannot write the output: %s\n", std::strerror(errno));
        return exit_internal;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    // Strings built along the way can throw when memory runs out. Catching here turns that into
    // exit status 70 instead of a call to std::terminate().
    try {
        return run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "auth-cli: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "auth-cli: internal error\n");
    }
    return exit_internal;
}
