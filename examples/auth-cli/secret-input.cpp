// SPDX-License-Identifier: MIT
#include "secret-input.h"

#include <string.h>  // explicit_bzero
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace auth_cli {

namespace {

// Longer input is refused rather than cut: a cut password would silently be
// a different password. The library refuses far shorter requests anyway.
constexpr std::size_t max_secret_bytes = 4096;

// The terminal settings to put back if a signal ends us while echo is off.
struct termios saved_terminal;
volatile std::sig_atomic_t echo_is_off = 0;
constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_terminal_and_reraise(int signal_number) {
    if (echo_is_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Turns echo off on standard input for its lifetime, and back on afterwards,
// also when Ctrl-C (or another terminating signal) interrupts the typing.
// Ctrl-Z takes effect once the secret is read and echo is back on: a job
// stopped with echo off could leave the terminal silent, and a shell that
// puts its own settings back meanwhile would let the typing after "fg" echo.
class EchoOff {
public:
    EchoOff() noexcept {
        if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
        struct sigaction on_signal = {};
        on_signal.sa_handler = restore_terminal_and_reraise;
        sigemptyset(&on_signal.sa_mask);
        for (std::size_t i = 0; i < std::size(restoring_signals); ++i)
            sigaction(restoring_signals[i], &on_signal, &previous_[i]);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        sigprocmask(SIG_BLOCK, &stop, &previous_mask_);
        struct termios quiet = saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter key still moves to a new line
        echo_is_off = 1;
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!active_) restore_signals();
    }
    ~EchoOff() {
        if (!active_) return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        restore_signals();
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

    bool active() const noexcept { return active_; }

private:
    void restore_signals() noexcept {
        echo_is_off = 0;
        for (std::size_t i = 0; i < std::size(restoring_signals); ++i)
            sigaction(restoring_signals[i], &previous_[i], nullptr);
        sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);  // a pending Ctrl-Z stops us now
    }

    bool active_ = false;
    struct sigaction previous_[std::size(restoring_signals)] = {};
    sigset_t previous_mask_ = {};
};

enum class LineEnd { newline, end_of_input, too_long, read_error };

// Reads byte by byte so that nothing after the line is taken from standard
// input: the next secret may follow on the next line.
LineEnd read_line(std::string &line) {
    line.reserve(max_secret_bytes);  // no reallocation leaves a copy behind
    for (;;) {
        char byte = 0;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return LineEnd::read_error;
        if (got == 0) return LineEnd::end_of_input;
        if (byte == '\n') return LineEnd::newline;
        if (line.size() == max_secret_bytes) return LineEnd::too_long;
        line.push_back(byte);
    }
}

}  // namespace

Secret::Secret(Secret &&other) noexcept : text_(std::move(other.text_)) { other.wipe(); }

Secret &Secret::operator=(Secret &&other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() noexcept {
    if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
    text_.clear();
}

bool secrets_from_terminal() noexcept { return isatty(STDIN_FILENO) == 1; }

std::optional<Secret> read_secret(const char *prompt, std::string &why) {
    Secret secret;
    LineEnd end;
    if (secrets_from_terminal()) {
        // Echo goes off before the prompt shows, so nothing typed after the
        // prompt can be echoed (or flushed away by the switch).
        EchoOff quiet;
        if (!quiet.active()) {
            why = "cannot turn off echo on the terminal";
            return std::nullopt;
        }
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        end = read_line(secret.text());
    } else {
        end = read_line(secret.text());
    }
    switch (end) {
    case LineEnd::newline: break;
    case LineEnd::end_of_input:
        if (secret.empty()) {
            why = "no input: standard input ended before the secret";
            return std::nullopt;
        }
        break;
    case LineEnd::too_long: why = "input longer than 4096 bytes"; return std::nullopt;
    case LineEnd::read_error:
        why = std::string("cannot read standard input: ") + std::strerror(errno);
        return std::nullopt;
    }
    return secret;
}

}  // namespace auth_cli
