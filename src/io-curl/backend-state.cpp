// SPDX-License-Identifier: MIT
#include "backend-state.h"

namespace auth_client {

// Made at the first request, after libcurl's global initialisation (the
// first handle's) has initialised OpenSSL, so that its release, at exit or
// when the library is unloaded, runs before OpenSSL's own cleanup at exit.
// Every handle is cleaned up by the end of its request, so none holds the
// store or a share when either is replaced or released. Nothing here takes a
// lock: see Threads in the public header. A child after fork goes on with a
// copy of it.
BackendState &backend_state() noexcept {
    static BackendState state;
    return state;
}

}  // namespace auth_client
