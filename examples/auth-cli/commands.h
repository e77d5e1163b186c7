// SPDX-License-Identifier: MIT
// The subcommands of auth-cli: one per operation of the library.
#pragma once

#include <span>
#include <string_view>

namespace auth_cli {

// Exit statuses, the same for every subcommand.
enum Exit : int {
    exit_success = 0,    // result 0; for a check: the input passes
    exit_refused = 1,    // the service refused (HTTP 400); a check failed
    exit_failure = 2,    // result -1: transport failure, unexpected status, ...
    exit_usage = 64,     // bad command line, a secret on it included
    exit_no_input = 66,  // a password or passcode could not be read
    exit_internal = 70,  // out of memory, output not written
    // Ctrl-C ended the request (auth_cancel()): 128 + SIGINT, as a shell
    // reports a command that an interrupt ended.
    exit_interrupted = 130,
};

struct Options {
    bool show_token = false;  // print the token in full (it is a credential)
};

struct Command {
    std::string_view name;
    std::string_view operand;  // "EMAIL" or empty: the one positional argument
    bool takes_show_token;
    std::string_view secrets;  // what it reads ("the password"), or empty
    std::string_view summary;
    std::string_view details;  // what is read and what is printed
    std::string_view exits;    // what exit statuses 0, 1 and 2 mean for it
    int (*run)(const char *operand, const Options &options);
    bool talks_to_the_service;  // false for the local checks
};

std::span<const Command> commands() noexcept;
const Command *find_command(std::string_view name) noexcept;

}  // namespace auth_cli
