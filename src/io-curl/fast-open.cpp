// SPDX-License-Identifier: MIT
#include "fast-open.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "bounded-write.h"
#include "owned.h"

namespace auth_client {

namespace {

using UrlHandle = Owned<CURLU, curl_url_cleanup>;
using CurlText = Owned<char, curl_free>;

// The variables through which libcurl reaches an https address by a proxy.
constexpr const char *kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};

bool proxy_configured() noexcept {
    for (const char *name : kProxyVariables) {
        const char *value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

// Runs for each socket libcurl makes, before it connects.
int set_error_buffer_aside(void *errors, curl_socket_t, curlsocktype) noexcept {
    curl_easy_setopt(static_cast<ErrorBuffer *>(errors)->handle, CURLOPT_ERRORBUFFER,
                     static_cast<char *>(nullptr));
    return CURL_SOCKOPT_OK;
}

// Whether `error` (an errno) says that no connection to the server came about.
bool connection_failed(long error) noexcept {
    return error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH;
}

// The host and port of the URL that the transfer went to last, each NULL
// when it cannot be told (memory ran out, say).
struct Authority {
    CurlText host;
    CurlText port;
};

Authority last_authority(CURL *handle) noexcept {
    const char *effective = nullptr;
    UrlHandle url(curl_url());
    char *host = nullptr;
    char *port = nullptr;
    if (url && curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr && curl_url_set(url.get(), CURLUPART_URL, effective, 0) == CURLUE_OK) {
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
        curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    }
    return {CurlText(host), CurlText(port)};
}

}  // namespace

CURLcode use_fast_open(CURL *handle, ErrorBuffer &errors, bool restored) noexcept {
    errors.handle = handle;
    CURLcode code = curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors.text);
    if (code != CURLE_OK || !restored || proxy_configured()) {
        return code;
    }
    curl_sockopt_callback aside = set_error_buffer_aside;
    code = curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, aside);
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, static_cast<void *>(&errors));
    }
    // The ClientHello goes in the SYN to a server that gave a cookie before;
    // elsewhere the kernel asks for one and connects as usual.
    return code == CURLE_OK ? curl_easy_setopt(handle, CURLOPT_TCP_FASTOPEN, 1L) : code;
}

void restore_error_buffer(ErrorBuffer &errors) noexcept {
    curl_easy_setopt(errors.handle, CURLOPT_ERRORBUFFER, errors.text);
}

CURLcode name_connection_failure(ErrorBuffer &errors, CURLcode code) noexcept {
    long error = 0;
    curl_easy_getinfo(errors.handle, CURLINFO_OS_ERRNO, &error);
    bool unnamed = code == CURLE_COULDNT_CONNECT && errors.text[0] == '\0';
    if (!unnamed && !(code == CURLE_SSL_CONNECT_ERROR && connection_failed(error))) {
        return code;
    }
    Authority server = last_authority(errors.handle);
    const char *reason = error != 0 ? strerrordesc_np(static_cast<int>(error)) : nullptr;
    write_bounded(errors.text,
                  {"Failed to connect to ", server.host ? server.host.get() : "the server",
                   " port ", server.port ? server.port.get() : "?", reason != nullptr ? ": " : "",
                   reason != nullptr ? reason : ""});
    return CURLE_COULDNT_CONNECT;
}

}  // namespace auth_client
