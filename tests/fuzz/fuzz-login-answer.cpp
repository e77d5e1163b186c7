// SPDX-License-Identifier: MIT
// Login answers from outside: the same bytes handed to
// auth_parse_login_response() and given as the 200 answer of auth_login().
// Beyond not crashing: the token and user id are the first "token" and
// "userId" string members of a top-level object, empty when they hold a NUL,
// cut to what their buffers keep; the result buffer holds the answer as kept.
// The same bytes then go in as a host's own error text, through
// auth_set_error() and auth_parse_error().
#include <yyjson.h>

#include <cstring>
#include <memory>
#include <optional>

#include "auth-client.h"
#include "fuzz-support.h"

namespace {

constexpr std::size_t kResultKept = AUTH_CLIENT_RESULT_SIZE - 1;
constexpr std::size_t kTokenKept = AUTH_CLIENT_TOKEN_SIZE - 1;
constexpr std::size_t kUserIdKept = AUTH_CLIENT_USER_ID_SIZE - 1;
constexpr std::size_t kErrorKept = AUTH_CLIENT_ERROR_SIZE - 1;

struct DocFree {
    void operator()(yyjson_doc *doc) const { yyjson_doc_free(doc); }
};

// What a strict JSON reader finds in `text`: nothing when it is not JSON;
// otherwise the first "token" and "userId" members of a root object, each
// only when it is a string. Members are walked one by one and keys compared
// with their length, so a key holding a NUL never passes for "token".
struct LoginFields {
    std::string token, user_id;
};

std::string first_string_member(yyjson_val *object, std::string_view key, std::size_t limit) {
    yyjson_obj_iter iter = yyjson_obj_iter_with(object);
    while (yyjson_val *k = yyjson_obj_iter_next(&iter)) {
        if (std::string_view(yyjson_get_str(k), yyjson_get_len(k)) != key) continue;
        yyjson_val *v = yyjson_obj_iter_get_val(k);
        if (!yyjson_is_str(v)) return "";
        std::string_view value(yyjson_get_str(v), yyjson_get_len(v));
        if (value.find('\0') != std::string_view::npos) return "";
        return fuzz::kept({yyjson_get_str(v), yyjson_get_len(v)}, limit);
    }
    return "";
}

std::optional<LoginFields> expected_fields(std::string_view text) {
    std::unique_ptr<yyjson_doc, DocFree> doc(yyjson_read(text.data(), text.size(), 0));
    if (!doc) return std::nullopt;
    LoginFields fields;
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (yyjson_is_obj(root)) {
        fields.token = first_string_member(root, "token", kTokenKept);
        fields.user_id = first_string_member(root, "userId", kUserIdKept);
    }
    return fields;
}

// A backend whose every answer is `g_answer` with status 200.
std::string g_answer;

std::int32_t answer_200(void *, const char *, const char *, const char *, char **body_out,
                        std::int64_t *status_out, char **) {
    *status_out = 200;
    *body_out = strdup(g_answer.c_str());
    return 0;
}
const auth_io kAnswering = {nullptr, nullptr, answer_200, nullptr};

void check_fields(const std::optional<LoginFields> &expected) {
    FUZZ_CHECK(auth_get_token() == (expected ? expected->token : ""));
    FUZZ_CHECK(auth_get_user_id() == (expected ? expected->user_id : ""));
}

void parse_directly(const std::string &text) {
    std::int32_t rc = auth_parse_login_response(text.c_str());
    if (text.empty()) {
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(std::string_view(auth_last_error()) == "json is required");
        return;
    }
    FUZZ_CHECK(auth_result() == fuzz::kept(text, kResultKept));
    // The whole text is read, not the possibly cut copy.
    std::optional<LoginFields> expected = expected_fields(text);
    FUZZ_CHECK(rc == (expected ? 0 : -1));
    FUZZ_CHECK(std::string_view(auth_last_error()) == (expected ? "" : "JSON parse failed"));
    check_fields(expected);
}

void log_in_with_answer(const std::string &text) {
    g_answer = text;
    auth_set_io(&kAnswering);
    FUZZ_CHECK(auth_login("fuzz@h.x", "pw") == 0);
    std::string kept = fuzz::kept(text, kResultKept);
    FUZZ_CHECK(auth_result() == kept);
    FUZZ_CHECK(auth_last_error()[0] == '\0');
    // The fields come from the kept copy, so an overlong answer reads as cut.
    check_fields(expected_fields(kept));
    auth_set_io(nullptr);
}

// auth_set_error() replaces only the error; auth_parse_error() empties the
// rest first.
void hand_over_error(const std::string &text) {
    std::string token = auth_get_token(), user_id = auth_get_user_id(), result = auth_result();
    auth_set_error(text.c_str());
    FUZZ_CHECK(auth_last_error() == fuzz::kept(text, kErrorKept));
    FUZZ_CHECK(auth_get_token() == token && auth_get_user_id() == user_id);
    FUZZ_CHECK(auth_result() == result);

    FUZZ_CHECK(auth_parse_error(text.c_str()) == 0);
    FUZZ_CHECK(auth_last_error() == fuzz::kept(text, kErrorKept));
    FUZZ_CHECK(!auth_get_token()[0] && !auth_get_user_id()[0] && !auth_result()[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auth_cleanup();
    // The library sees a C string: the input up to its first NUL.
    std::string text = fuzz::kept(fuzz::bytes(data, size), size);
    parse_directly(text);
    log_in_with_answer(text);
    hand_over_error(text);
    auth_cleanup();
    return 0;
}
