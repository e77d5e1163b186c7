// SPDX-License-Identifier: MIT
// A CA bundle's certificate from outside, as the bundle index checks it:
// whatever the check takes, OpenSSL's own decoder (the one its bundle loader
// uses) takes too, and the key the check gives the subject is the key under
// which a chain's lookup of that subject searches.
#include <openssl/err.h>
#include <openssl/x509.h>

#include "certificate-check.h"
#include "fuzz-support.h"
#include "owned.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using Certificate = auth_client::Owned<X509, X509_free>;
    const long length = static_cast<long>(size);
    std::uint64_t key = 0;
    const bool taken = auth_client::check_certificate(data, length, key);
    const unsigned char *der = data;
    Certificate decoded(d2i_X509(nullptr, &der, length));
    if (taken) {
        FUZZ_CHECK(decoded);
        std::uint64_t lookup = 0;
        FUZZ_CHECK(auth_client::name_key(X509_get_subject_name(decoded.get()), lookup));
        FUZZ_CHECK(lookup == key);
    }
    ERR_clear_error();
    return 0;
}
