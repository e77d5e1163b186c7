// SPDX-License-Identifier: MIT
// The CA bundle read and checked at once, its certificates decoded into the
// store only when a chain asks for their subject, and the CA directory read
// through the same lookup.
#pragma once

#include <openssl/types.h>

namespace auth_client {

// Fills `store` from the PEM bundle at `bundle` and the CA directory at
// `directory` (NULL for none) as X509_STORE_load_file(bundle) and then
// X509_STORE_load_path(directory) do: true when they would succeed, false
// (with OpenSSL's error queue as they leave it) when they would fail. A
// bundle of plain certificates is read and each block checked now; every
// certificate of a subject is decoded into the store, in bundle order, the
// first time the store looks that subject up, and before any certificate
// of that subject that the directory brings in. Any other bundle is loaded
// whole by OpenSSL, with the directory's lookup after it.
bool load_sources(X509_STORE *store, const char *bundle, const char *directory) noexcept;

}  // namespace auth_client
