// SPDX-License-Identifier: MIT
#include "dispatch.h"

#include <cstdlib>

#include "auth-client.h"
#include "io-curl.h"
#include "session.h"

namespace auth_client {

namespace {

// The installed table; NULL until the first request or after auth_set_io(NULL).
const auth_io *s_io = nullptr;

constexpr char kNotConfigured[] = "IO backend not configured (call auth_set_io)";
constexpr char kTransportFailed[] = "transport failed";
constexpr char kJsonContentType[] = "application/json";

const auth_io &installed_backend() noexcept {
    if (s_io == nullptr) {
        s_io = &quorvane_io_curl;
    }
    return *s_io;
}

void release(const auth_io &io, char *text) noexcept {
    if (io.free_buf != nullptr) {
        io.free_buf(io.ctx, text);
    } else {
        std::free(text);
    }
}

// Turns what a backend entry handed out into the dispatch result, taking
// over (and releasing) the one text the outcome says is valid.
std::int64_t settle(const auth_io &io, std::int32_t rc, char *body, std::int64_t status,
                    char *error, std::size_t *result_length) noexcept {
    if (rc == 0) {
        if (body != nullptr) {
            std::size_t kept = copy_text(s_result, body);
            if (result_length != nullptr) {
                *result_length = kept;
            }
            release(io, body);
        }
        return status;
    }
    if (error != nullptr) {
        copy_text(s_error, error);
        release(io, error);
    } else {
        write_bounded(s_error, {kTransportFailed});
    }
    return -1;
}

// One request through the installed table's `entry`, which `call` invokes
// with the addresses of body, status and error.
template <typename Entry, typename Call>
std::int64_t dispatch(Entry auth_io::*entry, Call call,
                      std::size_t *result_length = nullptr) noexcept {
    const auth_io &io = installed_backend();
    if (io.*entry == nullptr) {
        write_bounded(s_error, {kNotConfigured});
        return -1;
    }
    char *body = nullptr;
    char *error = nullptr;
    std::int64_t status = -1;
    std::int32_t rc = call(io, &body, &status, &error);
    return settle(io, rc, body, status, error, result_length);
}

}  // namespace

std::int64_t do_get(const char *url) noexcept {
    return dispatch(&auth_io::http_get, [url](const auth_io &io, char **body,
                                              std::int64_t *status, char **error) {
        return io.http_get(io.ctx, url, body, status, error);
    });
}

std::int64_t do_post_json(const char *url, const char *json,
                          std::size_t *result_length) noexcept {
    return dispatch(
        &auth_io::http_post,
        [url, json](const auth_io &io, char **body, std::int64_t *status, char **error) {
            return io.http_post(io.ctx, url, json, kJsonContentType, body, status, error);
        },
        result_length);
}

}  // namespace auth_client

using namespace auth_client;

extern "C" {

AUTH_API void auth_set_io(const auth_io *io) noexcept { s_io = io; }

}  // extern "C"
