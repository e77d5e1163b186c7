// SPDX-License-Identifier: MIT
#include "login.h"

#include <yyjson.h>

#include <cstring>
#include "arguments.h"
#include "auth-client.h"
#include "call.h"
#include "dispatch.h"
#include "encoders.h"
#include "owned.h"
#include "service-urls.h"
#include "session.h"
#include "status-rules.h"
#include "wipe.h"

static_assert(YYJSON_VERSION_HEX >= 0x000C00, "yyjson 0.12 or later is required");

namespace auth_client {

namespace {

constexpr char kLoginUrl[] = ACCOUNT_API_BASE "/api/User/LogIn";
constexpr char kRegisterUrl[] = ACCOUNT_API_BASE "/api/User/Register";

using JsonDoc = Owned<yyjson_doc, yyjson_doc_free>;

// Copies the string member `key` of `object` into `out`. A string that holds
// U+0000 stays out: as a C text it would end there and pass for another,
// shorter value.
template <std::size_t N>
void copy_string_member(yyjson_val *object, const char *key, char (&out)[N]) noexcept {
    yyjson_val *member = yyjson_obj_get(object, key);
    const char *text = yyjson_get_str(member);
    if (text != nullptr && std::strlen(text) == yyjson_get_len(member)) {
        copy_text(out, text);
    }
}

// The body of a login or a registration, {"u":<email>,"p":<password>}.
using CredentialsBody = WipedBuffer<AUTH_CLIENT_CREDENTIALS_BODY_SIZE>;

// Checks the e-mail address and the password, in that order, and builds
// their body. Returns false, with s_error set, when one is missing or the
// body does not fit.
bool build_credentials(CredentialsBody &body, const char *email, const char *password) noexcept {
    if (!require_argument(email, kEmailRequired) ||
        !require_argument(password, kPasswordRequired)) {
        return false;
    }
    if (!build_json(body.data(), body.size(), {"u", email, "p", password})) {
        refuse_too_long();
        return false;
    }
    return true;
}

// Posts a credentials body to `url` and reads the answer by `rules`; on a
// 200 the token and user id are captured from it.
std::int32_t post_credentials(const char *url, const StatusRules &rules,
                              const char *body) noexcept {
    std::size_t answer_length = 0;
    std::int32_t code = map_status(do_post_json(url, body, &answer_length), rules);
    if (code == AUTH_CLIENT_OK) {
        capture_login_fields(s_result, answer_length);
    }
    return code;
}

}  // namespace

std::int32_t capture_login_fields(const char *text, std::size_t length) noexcept {
    yyjson_read_err error{};
    JsonDoc doc(yyjson_read_opts(const_cast<char *>(text), length, 0, nullptr, &error));
    if (!doc) {
        return error.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION ? AUTH_CLIENT_KIND_INTERNAL
                                                                 : AUTH_CLIENT_KIND_ANSWER;
    }
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (yyjson_is_obj(root)) {
        copy_string_member(root, "token", s_token);
        copy_string_member(root, "userId", s_userid);
    }
    return AUTH_CLIENT_KIND_NONE;
}

}  // namespace auth_client

using namespace auth_client;

extern "C" {

AUTH_API int32_t auth_login(const char *email, const char *password) noexcept {
    return cancellable_call([&]() -> std::int32_t {
        reset_session();
        CredentialsBody body;
        if (!build_credentials(body, email, password)) {
            return AUTH_CLIENT_FAILURE;
        }
        return post_credentials(kLoginUrl, kLogInStatus, body.c_str());
    });
}

AUTH_API int32_t auth_register(const char *email, const char *password) noexcept {
    return cancellable_call([&]() -> std::int32_t {
        reset_session();
        CredentialsBody body;
        if (!build_credentials(body, email, password)) {
            return AUTH_CLIENT_FAILURE;
        }
        std::int32_t code = post_credentials(kRegisterUrl, kRegisterStatus, body.c_str());
        // The service may create the account without opening a session: log in
        // as from a fresh call, with the very body just sent (the arguments may
        // point into buffers the answer has rewritten).
        if (code == AUTH_CLIENT_OK && s_token[0] == '\0') {
            reset_session();
            code = post_credentials(kLoginUrl, kLogInStatus, body.c_str());
        }
        return code;
    });
}

AUTH_API int32_t auth_parse_login_response(const char *json) noexcept {
    reset_session();
    if (!require_argument(json, kJsonRequired)) {
        return AUTH_CLIENT_FAILURE;
    }
    std::size_t length = std::strlen(json);
    // Read from the copy when it is whole (a text inside s_result has just
    // moved to its start), otherwise from the caller's longer text.
    const char *text = copy_text(s_result, json) == length ? s_result : json;
    if (std::int32_t kind = capture_login_fields(text, length); kind != AUTH_CLIENT_KIND_NONE) {
        fail_with(kind, "JSON parse failed");
        return AUTH_CLIENT_FAILURE;
    }
    return AUTH_CLIENT_OK;
}

}  // extern "C"
