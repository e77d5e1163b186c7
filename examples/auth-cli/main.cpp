// auth-cli: a command-line host of the auth-client library, for trying the
// account service by hand or from scripts. One subcommand per operation;
// passwords and passcodes are read from the terminal or standard input.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "auth-client.h"
#include "commands.h"

namespace {

using namespace auth_cli;

constexpr const char *secrets_note =
    "Passwords and passcodes are never taken from the command line, where other\n"
    "users can read them in the process list: on a terminal they are asked for\n"
    "with echo off; otherwise each is one line of standard input.\n";

constexpr const char *exit_note =
    "Exit status: 0 success, 1 refused by the service or check not passed,\n"
    "2 failure (transport, unexpected status, missing input), 64 bad command\n"
    "line, 66 a password or passcode could not be read, 70 internal error.\n";

void print_usage_line(std::FILE *to, const Command &command) {
    std::fprintf(to, "Usage: auth-cli %.*s%s%s%.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), command.takes_show_token ? " [--show-token]" : "",
                 command.operand.empty() ? "" : " ", static_cast<int>(command.operand.size()),
                 command.operand.data());
}

void print_help() {
    std::printf("Usage: auth-cli SUBCOMMAND [--show-token] [EMAIL]\n"
                "       auth-cli SUBCOMMAND --help\n\n"
                "Tries the account service through the auth-client library, at the\n"
                "service addresses the library was built with.\n\nSubcommands:\n");
    for (const Command &command : commands()) {
        std::string_view operand = command.operand;
        int width = 24 - static_cast<int>(command.name.size()) - 1;
        std::printf("  %.*s %-*.*s %.*s\n", static_cast<int>(command.name.size()),
                    command.name.data(), width, static_cast<int>(operand.size()), operand.data(),
                    static_cast<int>(command.summary.size()), command.summary.data());
    }
    std::printf("\nOptions:\n"
                "  --help        this text; after a subcommand, that subcommand's help\n"
                "  --show-token  (login, register) print the token in full; by default only\n"
                "                its first 4 characters and its length are shown\n\n"
                "%s\n%s",
                secrets_note, exit_note);
}

void print_command_help(const Command &command) {
    print_usage_line(stdout, command);
    std::printf("\n%.*s: %.*s.\n%.*s\n\n%s", static_cast<int>(command.name.size()),
                command.name.data(), static_cast<int>(command.summary.size()),
                command.summary.data(), static_cast<int>(command.details.size()),
                command.details.data(), secrets_note);
    if (command.takes_show_token)
        std::printf("\n--show-token prints the token in full; it is a credential, so by default\n"
                    "only its first 4 characters and its length are shown.\n");
    std::printf("\n%s", exit_note);
}

// The words after the subcommand are never echoed: one may be a password
// typed where it does not belong.
int refuse(const Command &command, const char *why) {
    std::fprintf(stderr, "auth-cli: %s\n", why);
    print_usage_line(stderr, command);
    return exit_usage;
}

int run(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: auth-cli SUBCOMMAND [--show-token] [EMAIL] "
                             "(auth-cli --help lists the subcommands)\n");
        return exit_usage;
    }
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_help();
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
            return refuse(*command, "unknown option (passwords and passcodes are never taken "
                                    "from the command line; they are read from the terminal "
                                    "or standard input)");
        } else if (!operand && !command->operand.empty()) {
            operand = argv[i];
        } else {
            return refuse(*command, "too many arguments (passwords and passcodes are never "
                                    "taken from the command line; they are read from the "
                                    "terminal or standard input)");
        }
    }
    if (!operand && !command->operand.empty()) return refuse(*command, "missing e-mail address");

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
    try {
        return run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "auth-cli: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "auth-cli: internal error\n");
    }
    return exit_internal;
}
