// SPDX-License-Identifier: MIT
// A CA bundle's certificate from outside, as the bundle index checks it:
// whatever the check takes, OpenSSL's own decoder in the default library
// context (the one its bundle loader uses) takes too, and the hash the check
// gives the subject is the hash under which a chain's lookup of that subject
// searches.
#include <openssl/err.h>
#include <openssl/x509.h>

#include "fuzz-support.h"
#include "owned.h"

namespace auth_client {

// Whether the bundle's loader takes the certificate `der` (`length` bytes):
// it is decoded as the loader decodes it, in a library context without any
// provider, so that its public key is left undecoded. `subject_hash` is then
// its subject's hash (X509_NAME_hash_ex), under which the index finds it.
// Defined beside the check it runs, in src/ca-store/bundle-index.cpp.
bool check_bundle_certificate(const unsigned char *der, long length,
                              unsigned long &subject_hash) noexcept;

}  // namespace auth_client

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using Certificate = auth_client::Owned<X509, X509_free>;
    const long length = static_cast<long>(size);
    unsigned long hash = 0;
    const bool taken = auth_client::check_bundle_certificate(data, length, hash);
    const unsigned char *der = data;
    Certificate decoded(d2i_X509(nullptr, &der, length));
    if (taken) {
        FUZZ_CHECK(decoded);
        int hashed = 0;
        FUZZ_CHECK(X509_NAME_hash_ex(X509_get_subject_name(decoded.get()), nullptr, nullptr,
                                     &hashed) == hash &&
                   hashed == 1);
    }
    ERR_clear_error();
    return 0;
}
