// SPDX-License-Identifier: MIT
// The calls that talk to a service, as auth_cancel() sees them.
#pragma once

#include <cstdint>

#include "call-state.h"

namespace auth_client {

// What a call that auth_cancel() asked to end leaves, whatever it had come
// to: AUTH_CLIENT_FAILURE, "cancelled" and AUTH_CLIENT_KIND_CANCELLED, no
// token, user id, answer or status (the token, user id and answer wiped).
std::int32_t report_cancelled() noexcept;

// Runs `operation`, the body of an operation that talks to a service, as the
// running call: auth_cancel() may end it until it returns, and a call it
// asked to end reports that, even when its last request had already ended.
template <typename Operation>
std::int32_t cancellable_call(Operation operation) noexcept {
    begin_call();
    std::int32_t code = operation();
    return end_call() ? report_cancelled() : code;
}

}  // namespace auth_client
