// SPDX-License-Identifier: MIT
// Backend answers from outside: the input scripts an IO backend table (which
// entries are NULL, free_buf included) and the answers it gives (return
// value, status set or left alone, body and message present or NULL, their
// bytes), then one operation runs against it. Properties:
// - every text the backend hands out is released exactly once, through
//   free_buf (or free() when free_buf is NULL, which the address and leak
//   sanitizers watch), and nothing else is released;
// - every entry gets the table's ctx;
// - the operation's result and texts follow the dispatch rules: a missing
//   entry, a failure with or without a message, no status, or a status that
//   the operation maps by its own rules.
#include <cstring>
#include <iterator>
#include <optional>
#include <set>

#include "auth-client.h"
#include "fuzz-support.h"

namespace {

constexpr std::size_t kResultKept = AUTH_CLIENT_RESULT_SIZE - 1;
constexpr std::size_t kErrorKept = AUTH_CLIENT_ERROR_SIZE - 1;

// Reads the script off the front of the input; runs dry as zeros.
struct Script {
    std::string_view in;
    std::uint8_t byte() {
        if (in.empty()) return 0;
        auto b = static_cast<std::uint8_t>(in.front());
        in.remove_prefix(1);
        return b;
    }
    std::int64_t number(std::size_t bytes) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | byte();
        // Sign-extend, so small negative statuses are easy to reach.
        unsigned shift = 64 - 8 * static_cast<unsigned>(bytes);
        return static_cast<std::int64_t>(v << shift) >> shift;
    }
    std::string text() {
        std::size_t length = static_cast<std::size_t>(byte()) << 8 | byte();
        std::string_view t = in.substr(0, length);
        in.remove_prefix(t.size());
        return std::string(t);
    }
};

struct Answer {
    std::int32_t rc = 0;
    std::optional<std::int64_t> status;
    std::optional<std::string> body, error;
};

Answer read_answer(Script &s) {
    std::uint8_t flags = s.byte();
    Answer a;
    if (flags & 1) {
        auto rc = static_cast<std::int8_t>(s.byte());
        a.rc = rc != 0 ? rc : 1;  // any value but 0 is a failure
    }
    if (flags & 2) a.status = s.number(flags & 4 ? 8 : 2);
    if (flags & 8) a.body = s.text();
    if (flags & 16) a.error = s.text();
    return a;
}

struct Backend {
    std::vector<Answer> answers;
    std::size_t calls = 0;
    std::set<char *> handed_out;
    bool released_foreign = false;
} g_backend;

int g_ctx_marker;

char *hand_out(const std::optional<std::string> &text) {
    if (!text) return nullptr;
    char *copy = static_cast<char *>(std::malloc(text->size() + 1));
    if (copy == nullptr) std::abort();
    std::memcpy(copy, text->data(), text->size());
    copy[text->size()] = '\0';
    g_backend.handed_out.insert(copy);
    return copy;
}

// Keeps to the table's contract: a success hands out no message, a failure
// no body.
std::int32_t answer(void *ctx, char **body_out, std::int64_t *status_out, char **error_out) {
    FUZZ_CHECK(ctx == &g_ctx_marker);
    FUZZ_CHECK(*body_out == nullptr && *error_out == nullptr && *status_out == -1);
    Answer a =
        g_backend.calls < g_backend.answers.size() ? g_backend.answers[g_backend.calls] : Answer{};
    ++g_backend.calls;
    if (a.status) *status_out = *a.status;
    if (a.rc == 0) {
        *body_out = hand_out(a.body);
    } else {
        *error_out = hand_out(a.error);
    }
    return a.rc;
}

std::int32_t get(void *ctx, const char *, char **body, std::int64_t *status, char **error) {
    return answer(ctx, body, status, error);
}
std::int32_t post(void *ctx, const char *, const char *, const char *, char **body,
                  std::int64_t *status, char **error) {
    return answer(ctx, body, status, error);
}
void release(void *ctx, char *text) {
    FUZZ_CHECK(ctx == &g_ctx_marker);
    // A second release of a text, or one of a text never handed out, fails here.
    FUZZ_CHECK(g_backend.handed_out.erase(text) == 1);
    std::free(text);
}

// How an operation reads a status: 200 is 0; 400 is 1 for those that give
// it that meaning (a login's 400 turns the body into the error); anything
// else is -1 with the operation's prefix and the number.
struct Operation {
    const char *name;
    bool is_get;
    bool refusal_is_one;
    bool refusal_body_is_error;
    const char *prefix;
    std::int32_t (*call)();
};

const Operation kOperations[] = {
    {"login", false, true, true, "LogIn: unexpected HTTP ",
     [] { return auth_login("u@h.x", "pw"); }},
    {"register", false, true, true, "Register: unexpected HTTP ",
     [] { return auth_register("u@h.x", "pw"); }},
    {"find user", false, true, false, "FindUser: unexpected HTTP ",
     [] { return auth_find_user("u@h.x"); }},
    {"send passcode", true, false, false, "SentPassCode: HTTP ",
     [] { return auth_send_passcode("u@h.x"); }},
    {"check passcode", true, true, false, "CheckPassCode: unexpected HTTP ",
     [] { return auth_check_passcode("u@h.x", "1 2"); }},
    {"update password", false, false, false, "UpdatePassword: HTTP ",
     [] { return auth_update_password("u@h.x", "pw", "12"); }},
};

std::string_view error() { return auth_last_error(); }
std::string_view result() { return auth_result(); }

// The outcome of the operation's last request, by the dispatch rules and
// the operation's status rules.
void check_outcome(const Operation &op, const Answer &a, std::int32_t rc) {
    if (a.rc != 0) {
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(error() == (a.error ? fuzz::kept(*a.error, kErrorKept) : "transport failed"));
        return;
    }
    std::string body = a.body ? fuzz::kept(*a.body, kResultKept) : "";
    std::int64_t status = a.status.value_or(-1);
    if (status < 0) {
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(error().empty());
        FUZZ_CHECK(result() == body);
    } else if (status == 200) {
        FUZZ_CHECK(rc == 0);
        FUZZ_CHECK(error().empty());
        FUZZ_CHECK(result() == body);
    } else if (status == 400 && op.refusal_is_one) {
        FUZZ_CHECK(rc == 1);
        FUZZ_CHECK(error() == (op.refusal_body_is_error ? fuzz::kept(body, kErrorKept) : ""));
        FUZZ_CHECK(result() == (op.refusal_body_is_error ? "" : body));
    } else {
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(error() == op.prefix + std::to_string(status));
        FUZZ_CHECK(result() == body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Script script{fuzz::bytes(data, size)};
    std::uint8_t shape = script.byte();
    const Operation &op = kOperations[(shape >> 3) % std::size(kOperations)];
    const Operation &login = kOperations[0];
    bool is_register = &op == &kOperations[1];
    auth_io table{&g_ctx_marker, shape & 1 ? nullptr : get, shape & 2 ? nullptr : post,
                  shape & 4 ? nullptr : release};
    g_backend = Backend{};
    // A registration may make a second request, a login.
    g_backend.answers = {read_answer(script), read_answer(script)};

    auth_cleanup();
    auth_set_io(&table);
    std::int32_t rc = op.call();
    auth_set_io(nullptr);

    bool entry_missing = op.is_get ? table.http_get == nullptr : table.http_post == nullptr;
    if (entry_missing) {
        FUZZ_CHECK(g_backend.calls == 0);
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(error() == "IO backend not configured (call auth_set_io)");
    } else if (g_backend.calls == 2) {
        // Only a registration answered 200 without a token logs in after it.
        FUZZ_CHECK(is_register);
        FUZZ_CHECK(g_backend.answers[0].rc == 0 && g_backend.answers[0].status == 200);
        check_outcome(login, g_backend.answers[1], rc);
    } else {
        FUZZ_CHECK(g_backend.calls == 1);
        const Answer &a = g_backend.answers[0];
        bool registered_without_token =
            is_register && a.rc == 0 && a.status == 200 && auth_get_token()[0] == '\0';
        FUZZ_CHECK(!registered_without_token);
        check_outcome(op, a, rc);
    }
    if (table.free_buf != nullptr) {
        FUZZ_CHECK(g_backend.handed_out.empty());  // each released once
    }
    // Without free_buf the texts went to free(); the sanitizers see a leak
    // or a second release.
    g_backend.handed_out.clear();
    auth_cleanup();
    return 0;
}
