// SPDX-License-Identifier: MIT
// Memory that OpenSSL hands out for the caller to free with OPENSSL_free(),
// as Owned<T, release_openssl_memory>.
#pragma once

#include <openssl/crypto.h>

namespace auth_client {

inline void release_openssl_memory(void *block) noexcept { OPENSSL_free(block); }

}  // namespace auth_client
