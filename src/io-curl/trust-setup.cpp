// SPDX-License-Identifier: MIT
#include "trust-setup.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <cstring>

#include "backend-state.h"

namespace auth_client {

namespace {

constexpr char kOpenSslPrefix[] = "OpenSSL/";

bool s_chain_refused = false;

// The shared store's verification callback: notes a refusal and leaves the
// verdict as OpenSSL gave it. libcurl sets no callback of its own on the
// connection, which would take the store's place.
int note_refusal(int ok, X509_STORE_CTX *) noexcept {
    if (ok == 0) {
        s_chain_refused = true;
    }
    return ok;
}

// libcurl hands its TLS backend's contexts to the callback; an X509_STORE
// fits them only when that backend is the OpenSSL this library is linked with.
bool tls_backend_is_our_openssl() noexcept {
    const char *tls = curl_version_info(CURLVERSION_NOW)->ssl_version;
    constexpr std::size_t prefix = sizeof kOpenSslPrefix - 1;
    return tls != nullptr && std::strncmp(tls, kOpenSslPrefix, prefix) == 0 &&
           std::strtoul(tls + prefix, nullptr, 10) == OPENSSL_version_major();
}

}  // namespace

TrustSetup use_shared_trust_store(CURL *handle) noexcept {
    TrustSetup setup;
    setup.openssl = tls_backend_is_our_openssl();
    if (!setup.openssl) {
        return setup;
    }
    const char *bundle = nullptr;
    const char *directory = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(handle, CURLINFO_CAPATH, &directory);
    CaStore &ca = backend_state().ca;
    setup.store = bundle != nullptr ? ca.current(bundle, directory) : nullptr;
    setup.generation = ca.generation();
    if (setup.store != nullptr) {
        // libcurl loads nothing itself; the shared store holds the same.
        setup.code = curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<char *>(nullptr));
        if (setup.code == CURLE_OK) {
            setup.code = curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char *>(nullptr));
        }
    }
    return setup;
}

void prepare_tls_context(void *ssl_ctx, X509_STORE *store) noexcept {
    auto *context = static_cast<SSL_CTX *>(ssl_ctx);
    // libcurl installs a key logger when SSLKEYLOGFILE is set; no secret of
    // this library's connections goes there.
    SSL_CTX_set_keylog_callback(context, nullptr);
    if (store != nullptr) {
        // libcurl sets its verification flags (partial chains, trusted
        // first) on the store it made, before this callback (8.x), or on
        // whatever store the context holds once it returns (7.88): the
        // shared store takes those it has set so far, and gets the rest.
        X509_STORE *made = SSL_CTX_get_cert_store(context);
        if (made != nullptr && made != store) {
            X509_STORE_set_flags(store, X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(made)));
        }
        X509_STORE_set_verify_cb(store, note_refusal);
        SSL_CTX_set1_cert_store(context, store);
    }
}

bool chain_refused() noexcept { return s_chain_refused; }

void forget_refused_chains() noexcept { s_chain_refused = false; }

}  // namespace auth_client
