// SPDX-License-Identifier: MIT
#include "recovery.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "auth-client.h"
#include "dispatch.h"
#include "results.h"
#include "service-urls.h"
#include "session.h"
#include "wipe.h"

namespace auth_client {

namespace {

constexpr char hex[] = "0123456789ABCDEF";

constexpr char kFindUserUrl[] = AAA_API_BASE "/api/AAA/FindUser";
constexpr char kSendPasscodeUrl[] = AAA_API_BASE "/api/AAA/SentPassCode?username=";
constexpr char kCheckPasscodeUrl[] = AAA_API_BASE "/api/AAA/CheckPassCode?username=";
constexpr char kUpdatePasswordUrl[] = AAA_API_BASE "/api/AAA/UpdatePassword";
constexpr std::string_view kPasscodeQuery = "&passcode=";
constexpr std::string_view kPasscodeRequired = "passcode is required";
constexpr std::string_view kEncodeFailed = "url encode failed";

bool is_unreserved(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

HeapText url_encode(const char *text) noexcept {
    std::size_t size = 1;
    for (const char *p = text; *p != '\0'; ++p) {
        size += is_unreserved(static_cast<unsigned char>(*p)) ? 1 : 3;
    }
    HeapText encoded(static_cast<char *>(std::malloc(size)));
    if (!encoded) {
        return nullptr;
    }
    char *out = encoded.get();
    for (const char *p = text; *p != '\0'; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        if (is_unreserved(byte)) {
            *out++ = *p;
        } else {
            *out++ = '%';
            *out++ = hex[byte >> 4];
            *out++ = hex[byte & 0x0F];
        }
    }
    *out = '\0';
    return encoded;
}

}  // namespace auth_client

using namespace auth_client;

extern "C" {

AUTH_API int32_t auth_find_user(const char *email) noexcept {
    reset_session();
    if (!require_argument(email, kEmailRequired)) {
        return -1;
    }
    return with_json_body<kFindUserBodySize>({"u", email}, [](const char *body) {
        return map_status(do_post_json(kFindUserUrl, body), kFindUserStatus);
    });
}

AUTH_API int32_t auth_send_passcode(const char *email) noexcept {
    reset_session();
    if (!require_argument(email, kEmailRequired)) {
        return -1;
    }
    char url[kUrlSize];
    ScopedWipe wipe_url(url);
    {
        HeapText user = url_encode(email);
        if (!user) {
            write_bounded(s_error, {kEncodeFailed});
            return -1;
        }
        if (!write_bounded(url, {kSendPasscodeUrl, user.get()})) {
            return refuse_too_long();
        }
    }
    return map_status(do_get(url), kSendPasscodeStatus);
}

AUTH_API int32_t auth_check_passcode(const char *email, const char *passcode) noexcept {
    reset_session();
    if (!require_argument(email, kEmailRequired) ||
        !require_argument(passcode, kPasscodeRequired)) {
        return -1;
    }
    char url[kUrlSize];
    ScopedWipe wipe_url(url);
    {
        HeapText user = url_encode(email);
        HeapText code = url_encode(passcode);
        if (!user || !code) {
            write_bounded(s_error, {kEncodeFailed});
            return -1;
        }
        // A cut URL could split an escape or lose the passcode.
        if (!write_bounded(url, {kCheckPasscodeUrl, user.get(), kPasscodeQuery, code.get()})) {
            return refuse_too_long();
        }
    }
    return map_status(do_get(url), kCheckPasscodeStatus);
}

AUTH_API int32_t auth_update_password(const char *email, const char *password,
                                      const char *passcode) noexcept {
    reset_session();
    if (!require_argument(email, kEmailRequired) ||
        !require_argument(password, kPasswordRequired) ||
        !require_argument(passcode, kPasscodeRequired)) {
        return -1;
    }
    return with_json_body<kCredentialsBodySize>(
        {"u", email, "p", password, "c", passcode}, [](const char *body) {
            return map_status(do_post_json(kUpdatePasswordUrl, body), kUpdatePasswordStatus);
        });
}

}  // extern "C"
