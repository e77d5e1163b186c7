// SPDX-License-Identifier: MIT
#include "failure-kind.h"

#include <openssl/x509_vfy.h>

#include "auth-client.h"

namespace auth_client {

namespace {

// Codes of libcurl releases after the oldest this library builds against,
// by their documented numbers (libcurl-errors(3)).
constexpr int kTooLarge = 100;     // CURLE_TOO_LARGE, 8.6: a field grew past its limit
constexpr int kEchRequired = 101;  // CURLE_ECH_REQUIRED, 8.8

// Whether OpenSSL's certificate check refused the server's chain on
// `handle`, as libcurl passes its verdict on. Releases report the same
// refused certificate with a handshake code or a verification code (a bad
// signature: 35 on 8.14, 60 on 8.23); the check's own verdict tells them
// apart. X509_V_ERR_UNSPECIFIED is no verdict of OpenSSL's ("should not
// happen"): it is what a handshake that failed before the check (an alert,
// no common version) leaves there.
bool certificate_refused(CURL *handle, bool openssl) noexcept {
    long verdict = X509_V_OK;
    return openssl && curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verdict) == CURLE_OK &&
           verdict != X509_V_OK && verdict != X509_V_ERR_UNSPECIFIED;
}

}  // namespace

std::int32_t curl_code_kind(CURL *handle, CURLcode code, bool in_headers, bool openssl,
                            bool chain_refused) noexcept {
    switch (static_cast<int>(code)) {
    case CURLE_OPERATION_TIMEDOUT: return AUTH_CLIENT_KIND_TIMEOUT;

    case CURLE_SSL_CONNECT_ERROR:
        return chain_refused || certificate_refused(handle, openssl) ? AUTH_CLIENT_KIND_CERTIFICATE
                                                                     : AUTH_CLIENT_KIND_TLS;
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CLIENTCERT:
    case kEchRequired: return AUTH_CLIENT_KIND_TLS;

    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return AUTH_CLIENT_KIND_CERTIFICATE;

    // Redirects past the limit or to a scheme other than https, and answers
    // libcurl cannot read.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
    case kTooLarge: return AUTH_CLIENT_KIND_ANSWER;

    case CURLE_OUT_OF_MEMORY:
        return in_headers ? AUTH_CLIENT_KIND_ANSWER : AUTH_CLIENT_KIND_INTERNAL;
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_WRITE_ERROR:  // the write callback ran out of memory
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_SETOPT_OPTION_SYNTAX:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_RECURSIVE_API_CALL:
    case CURLE_UNRECOVERABLE_POLL: return AUTH_CLIENT_KIND_INTERNAL;

    // No name, no connection, a proxy that failed, a connection that broke
    // or ended before the answer was whole; and any code of another protocol
    // or of a later release.
    default: return AUTH_CLIENT_KIND_NETWORK;
    }
}

std::int32_t framing_fault_kind(FramingFault fault) noexcept {
    return fault == FramingFault::cut_at_close ? AUTH_CLIENT_KIND_NETWORK : AUTH_CLIENT_KIND_ANSWER;
}

}  // namespace auth_client
