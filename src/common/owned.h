// SPDX-License-Identifier: MIT
// Ownership of objects that a C library hands out and takes back with a
// function of its own: Owned<T, release> is a unique_ptr that calls
// release(pointer) once, as in Owned<CURL, curl_easy_cleanup>.
#pragma once

#include <memory>

namespace auth_client {

template <auto release>
struct ReleaseWith {
    template <typename T>
    void operator()(T *object) const noexcept {
        release(object);
    }
};

template <typename T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<release>>;

}  // namespace auth_client
