// SPDX-License-Identifier: MIT
// The CA bundle read and checked at once, its certificates decoded into the
// store only when a chain asks for their subject.
#pragma once

#include <openssl/types.h>

namespace auth_client {

// Fills `store` from the PEM bundle at `path` as X509_STORE_load_file() does:
// true when it would succeed, false (with OpenSSL's error queue as that call
// leaves it) when it would fail. A bundle of plain certificates is read and
// each block checked now; every certificate of a subject is decoded into the
// store, in bundle order, the first time the store looks that subject up.
// Lookups added to `store` later (a CA directory's) are asked after it.
bool load_bundle(X509_STORE *store, const char *path) noexcept;

}  // namespace auth_client
