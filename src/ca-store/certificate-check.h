// SPDX-License-Identifier: MIT
// A bundle certificate checked as OpenSSL's loader checks it, at a fraction
// of the cost, and the key under which the bundle index finds its subject.
#pragma once

#include <openssl/types.h>

#include <cstdint>

namespace auth_client {

// True when d2i_X509() would take the certificate `der` (`length` bytes),
// with its subject's key in `subject_key`; false when it would refuse it,
// or might (memory ran out, or the certificate is longer than OpenSSL reads
// names), and OpenSSL is to decide.
bool check_certificate(const unsigned char *der, long length, std::uint64_t &subject_key) noexcept;

// The key of `name` in `key`. Names that OpenSSL compares equal
// (X509_NAME_cmp) have the same key; names of one key may still differ. False
// when the key cannot be made (memory ran out, or a string is not valid in
// its type, which no decoded name holds).
bool name_key(const X509_NAME *name, std::uint64_t &key) noexcept;

}  // namespace auth_client
