// SPDX-License-Identifier: MIT
#include "dispatch.h"

#include <cstdlib>

#include "auth-client.h"
#include "call.h"
#include "io-curl.h"
#include "session.h"

namespace auth_client {

namespace {

// The installed table; NULL until the first request or after auth_set_io(NULL).
const auth_io *s_io = nullptr;

constexpr char kNotConfigured[] = "IO backend not configured (call auth_set_io)";
constexpr char kTransportFailed[] = "transport failed";
constexpr char kJsonContentType[] = "application/json";

// What a backend entry hands out. Before the call nothing is there, and the
// status says "none".
struct BackendAnswer {
    char *body = nullptr;
    char *error = nullptr;
    std::int64_t status = -1;
};

const auth_io &installed_backend() noexcept {
    if (s_io == nullptr) {
        s_io = &quorvane_io_curl;
    }
    return *s_io;
}

std::int64_t not_configured() noexcept {
    fail_with(AUTH_CLIENT_KIND_ARGUMENT, kNotConfigured);
    return -1;
}

std::int64_t cancelled() noexcept {
    report_cancelled();
    return -1;
}

void release(const auth_io &io, char *text) noexcept {
    if (io.free_buf != nullptr) {
        io.free_buf(io.ctx, text);
    } else {
        std::free(text);
    }
}

// Turns what a backend entry handed out into the dispatch result, taking
// over (and releasing) the one text the entry's result `rc` says is valid.
// A call cancelled while the entry ran keeps nothing of its answer.
std::int64_t settle(const auth_io &io, std::int32_t rc, const BackendAnswer &answer,
                    std::size_t *result_length) noexcept {
    if (call_cancelled()) {
        if (char *text = rc == 0 ? answer.body : answer.error; text != nullptr) {
            release(io, text);
        }
        return cancelled();
    }
    if (rc == 0) {
        if (answer.body != nullptr) {
            std::size_t kept = copy_text(s_result, answer.body);
            if (result_length != nullptr) {
                *result_length = kept;
            }
            release(io, answer.body);
        }
        s_status = answer.status;
        if (answer.status < 0) {
            // An exchange without a status: only a host's transport says so.
            s_kind = AUTH_CLIENT_KIND_TRANSPORT;
        }
        return answer.status;
    }
    if (answer.error != nullptr) {
        copy_text(s_error, answer.error);
        release(io, answer.error);
    } else {
        write_bounded(s_error, {kTransportFailed});
    }
    s_kind = &io == &quorvane_io_curl ? curl_failure_kind() : AUTH_CLIENT_KIND_TRANSPORT;
    return -1;
}

}  // namespace

std::int64_t do_get(const char *url) noexcept {
    const auth_io &io = installed_backend();
    if (io.http_get == nullptr) {
        return not_configured();
    }
    if (call_cancelled()) {
        return cancelled();
    }
    BackendAnswer answer;
    std::int32_t rc = io.http_get(io.ctx, url, &answer.body, &answer.status, &answer.error);
    return settle(io, rc, answer, nullptr);
}

std::int64_t do_post_json(const char *url, const char *json, std::size_t *result_length) noexcept {
    const auth_io &io = installed_backend();
    if (io.http_post == nullptr) {
        return not_configured();
    }
    if (call_cancelled()) {
        return cancelled();
    }
    BackendAnswer answer;
    std::int32_t rc = io.http_post(io.ctx, url, json, kJsonContentType, &answer.body,
                                   &answer.status, &answer.error);
    return settle(io, rc, answer, result_length);
}

}  // namespace auth_client

using namespace auth_client;

extern "C" {

AUTH_API void auth_set_io(const auth_io *io) noexcept { s_io = io; }

}  // extern "C"
