// SPDX-License-Identifier: MIT
// Reading passwords and passcodes: from the terminal with echo off, or one
// line from standard input when it is not a terminal. Never from argv, where
// every user of the machine can read them in the process list.
#pragma once

#include <optional>
#include <string>

namespace auth_cli {

// A text that is wiped from memory when it goes away.
class Secret {
public:
    Secret() = default;
    Secret(Secret &&other) noexcept;
    Secret &operator=(Secret &&other) noexcept;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret();

    const char *c_str() const noexcept { return text_.c_str(); }
    bool empty() const noexcept { return text_.empty(); }
    // For filling in place, so that no copy is left behind elsewhere.
    std::string &text() noexcept { return text_; }
    bool operator==(const Secret &other) const noexcept { return text_ == other.text_; }

private:
    void wipe() noexcept;
    std::string text_;
};

// Reads one secret. On a terminal, `prompt` goes to standard error and the
// typed characters are not echoed; otherwise one line is read from standard
// input, without its line ending. Empty when standard input is at its end
// before anything was read, the line is too long, or the terminal failed;
// `why` then says what happened.
std::optional<Secret> read_secret(const char *prompt, std::string &why);

// True when secrets are typed on a terminal (and may be asked twice).
bool secrets_from_terminal() noexcept;

}  // namespace auth_cli
