// SPDX-License-Identifier: MIT
// Password recovery against the AAA service: find the account, send a
// passcode to it, check the passcode, set the new password.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "arguments.h"
#include "auth-client.h"
#include "call.h"
#include "dispatch.h"
#include "encoders.h"
#include "service-urls.h"
#include "session.h"
#include "status-rules.h"
#include "wipe.h"

namespace auth_client {

namespace {

constexpr char kFindUserUrl[] = AAA_API_BASE "/api/AAA/FindUser";
constexpr char kSendPasscodeUrl[] = AAA_API_BASE "/api/AAA/SentPassCode";
constexpr char kCheckPasscodeUrl[] = AAA_API_BASE "/api/AAA/CheckPassCode";
constexpr char kUpdatePasswordUrl[] = AAA_API_BASE "/api/AAA/UpdatePassword";
constexpr std::string_view kEncodeFailed = "url encode failed";

using QueryUrl = WipedBuffer<AUTH_CLIENT_URL_SIZE>;

// One name=value pair of a query; the value is percent-encoded.
struct QueryParameter {
    std::string_view name;
    const char *value;
};

// Writes `address` followed by the query of `parameters` into `url`:
// "?name=value", then "&name=value" for each further one. Returns false,
// with s_error set, when memory runs out or the URL does not fit (a cut URL
// could split an escape or lose the passcode).
bool build_query_url(QueryUrl &url, std::string_view address,
                     std::initializer_list<QueryParameter> parameters) noexcept {
    write_bounded(url.data(), url.size(), {address});
    std::size_t length = address.size();
    std::string_view separator = "?";
    for (const QueryParameter &parameter : parameters) {
        HeapText encoded = url_encode(parameter.value);
        if (!encoded) {
            fail_with(AUTH_CLIENT_KIND_INTERNAL, kEncodeFailed);
            return false;
        }
        if (!write_bounded(url.data() + length, url.size() - length,
                           {separator, parameter.name, "=", encoded.get()})) {
            refuse_too_long();
            return false;
        }
        length += std::strlen(url.data() + length);
        separator = "&";
    }
    return true;
}

// The bodies of the two POSTs, {"u":...} and {"u":...,"p":...,"c":...}.
using FindUserBody = WipedBuffer<AUTH_CLIENT_FIND_USER_BODY_SIZE>;
using UpdatePasswordBody = WipedBuffer<AUTH_CLIENT_CREDENTIALS_BODY_SIZE>;

}  // namespace

}  // namespace auth_client

using namespace auth_client;

extern "C" {

AUTH_API int32_t auth_find_user(const char *email) noexcept {
    return cancellable_call([&]() -> std::int32_t {
        reset_session();
        if (!require_argument(email, kEmailRequired)) {
            return AUTH_CLIENT_FAILURE;
        }
        FindUserBody body;
        if (!build_json(body.data(), body.size(), {"u", email})) {
            return refuse_too_long();
        }
        return map_status(do_post_json(kFindUserUrl, body.c_str()), kFindUserStatus);
    });
}

AUTH_API int32_t auth_send_passcode(const char *email) noexcept {
    return cancellable_call([&]() -> std::int32_t {
        reset_session();
        if (!require_argument(email, kEmailRequired)) {
            return AUTH_CLIENT_FAILURE;
        }
        QueryUrl url;
        if (!build_query_url(url, kSendPasscodeUrl, {{"username", email}})) {
            return AUTH_CLIENT_FAILURE;
        }
        return map_status(do_get(url.c_str()), kSendPasscodeStatus);
    });
}

AUTH_API int32_t auth_check_passcode(const char *email, const char *passcode) noexcept {
    return cancellable_call([&]() -> std::int32_t {
        reset_session();
        if (!require_argument(email, kEmailRequired) ||
            !require_argument(passcode, kPasscodeRequired)) {
            return AUTH_CLIENT_FAILURE;
        }
        QueryUrl url;
        if (!build_query_url(url, kCheckPasscodeUrl,
                             {{"username", email}, {"passcode", passcode}})) {
            return AUTH_CLIENT_FAILURE;
        }
        return map_status(do_get(url.c_str()), kCheckPasscodeStatus);
    });
}

AUTH_API int32_t auth_update_password(const char *email, const char *password,
                                      const char *passcode) noexcept {
    return cancellable_call([&]() -> std::int32_t {
        reset_session();
        if (!require_argument(email, kEmailRequired) ||
            !require_argument(password, kPasswordRequired) ||
            !require_argument(passcode, kPasscodeRequired)) {
            return AUTH_CLIENT_FAILURE;
        }
        UpdatePasswordBody body;
        if (!build_json(body.data(), body.size(), {"u", email, "p", password, "c", passcode})) {
            return refuse_too_long();
        }
        return map_status(do_post_json(kUpdatePasswordUrl, body.c_str()), kUpdatePasswordStatus);
    });
}

}  // extern "C"
