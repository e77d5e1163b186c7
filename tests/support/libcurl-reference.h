// SPDX-License-Identifier: MIT
// What the libcurl at hand says for a failing request, found by making the
// same request on a plain easy handle set up as the built-in backend sets up
// its own (https only, redirects followed but only to https, the redirect
// limit, TLS 1.2 or later, libcurl's default CA bundle and path), without the
// library. Tests compare the library's message with it, not with a text
// typed from one libcurl release: releases word failures differently.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "transport-policy.h"

namespace test {

// The phases of a request, in order. `hello_sent`: the TLS handshake's first
// message went out, so the CA bundle was read and the client set up.
enum class Phase { started, name_resolved, hello_sent, handshake_done };

struct LibcurlFailure {
    CURLcode code = CURLE_OK;
    std::string detail;              // what libcurl wrote into the error buffer
    Phase reached = Phase::started;  // the last phase the request completed

    std::string text() const { return curl_easy_strerror(code); }
    // As the built-in backend composes it: the text, then the detail in
    // parentheses when it says more.
    std::string message() const {
        return detail.empty() || detail == text() ? text() : text() + " (" + detail + ")";
    }
};

namespace reference_detail {

inline size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

// Notes in `*sent` that TLS data went to the peer.
inline int note_tls_sent(CURL *, curl_infotype type, char *, size_t, void *sent) {
    if (type == CURLINFO_SSL_DATA_OUT) {
        *static_cast<bool *>(sent) = true;
    }
    return 0;
}

// `text` with the figures of times and byte counts ("after 30001
// milliseconds", "after 0 ms", "with 12 out of 45 bytes received") left out.
// A count with its total reads as one without ("with # bytes received"):
// whether libcurl knew the answer's length yet depends on the moment the
// fault was met, which differs between two requests on a loaded machine.
inline std::string without_figures(std::string_view text) {
    constexpr std::string_view kDigits = "0123456789";
    constexpr std::string_view kUnits[] = {" ms", " milliseconds", " bytes", " out of"};
    std::string out;
    while (!text.empty()) {
        std::size_t start = std::min(text.find_first_of(kDigits), text.size());
        std::size_t end = std::min(text.find_first_not_of(kDigits, start), text.size());
        std::string_view rest = text.substr(end);
        bool figure = std::any_of(std::begin(kUnits), std::end(kUnits),
                                  [&](std::string_view unit) { return rest.starts_with(unit); });
        out.append(text.substr(0, start));
        out.append(figure ? "#" : text.substr(start, end - start));
        text = rest;
    }
    // Each "# out of #" becomes its first "#" (erased behind it: g++ 12 at
    // -O3 takes a replace() here for an overlapping copy).
    constexpr std::string_view kCountWithTotal = "# out of #";
    for (std::size_t at; (at = out.find(kCountWithTotal)) != std::string::npos;) {
        out.erase(at + 1, kCountWithTotal.size() - 1);
    }
    return out;
}

}  // namespace reference_detail

// Unlike the backend, which shares one store, the plain handle reads the CA
// bundle for each connection it makes (some 30 ms, a second under valgrind,
// four on a loaded machine): a loop of 31 redirects may take far longer than
// the backend's time limit. The limit it has when none is given is meant
// never to run out.
inline constexpr long kGenerousLimitSeconds = 10 * auth_client::kTimeoutSeconds;

// The short limit within which a test asks for the time limit running out:
// the texts then differ only in their figures, which says_as_libcurl ignores.
inline constexpr long kShortLimitSeconds = 2;

// The last phase a request on `handle` completed; `tls_sent`: whether TLS
// data went to the peer.
inline Phase reached(CURL *handle, bool tls_sent) {
    auto done = [handle](CURLINFO info) {
        curl_off_t at = 0;
        return curl_easy_getinfo(handle, info, &at) == CURLE_OK && at > 0;
    };
    if (done(CURLINFO_APPCONNECT_TIME_T)) return Phase::handshake_done;
    if (tls_sent) return Phase::hello_sent;
    if (done(CURLINFO_NAMELOOKUP_TIME_T)) return Phase::name_resolved;
    return Phase::started;
}

// The request to `url` (a POST of `body`, or a GET when NULL).
inline LibcurlFailure libcurl_says(const std::string &url, const char *body = nullptr,
                                   long timeout_seconds = kGenerousLimitSeconds) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    char errors[CURL_ERROR_SIZE] = "";
    CURL *h = handle.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, auth_client::kAllowedProtocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, auth_client::kAllowedProtocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, auth_client::kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, auth_client::kMinimumTlsVersion);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, reference_detail::discard);
    bool tls_sent = false;
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, reference_detail::note_tls_sent);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &tls_sent);
    if (body != nullptr) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body);
    }
    CURLcode code = curl_easy_perform(h);
    return {code, errors, reached(h, tls_sent)};
}

// The request to `url` when the time limit runs out once it got as far as
// the library's did (`phase`: the handshake with a server that answers late
// or slowly, the first TLS message with a server that never answers it, the
// name lookup where every packet to the port is dropped), as libcurl words
// the timeout of each phase its own way (one that runs out while the plain
// handle still reads the bundle may read "SSL connection timeout", where the
// library's says "Connection timed out after ...").
// It is asked with the short limit, doubled while that ran out in an
// earlier phase, as a slow lookup or the plain handle's reading of the whole
// bundle can make it under valgrind on a loaded machine, up to the library's
// own limit. The stand-in sees no request of an attempt that ran out too
// early, but the name may be looked up for each.
inline LibcurlFailure libcurl_says_when_time_runs_out(const std::string &url,
                                                      const char *body = nullptr,
                                                      Phase phase = Phase::handshake_done) {
    for (long limit = kShortLimitSeconds;; limit *= 2) {
        LibcurlFailure failure = libcurl_says(url, body, limit);
        bool too_early = failure.reached < phase && failure.code == CURLE_OPERATION_TIMEDOUT;
        if (!too_early || limit * 2 > auth_client::kTimeoutSeconds) {
            return failure;
        }
    }
}

// Whether `message`, a failure's message from the built-in backend, is what
// libcurl says in `expected` (figures of times and byte counts aside), for
// the failure `code` the test means, with libcurl's detail kept.
inline testing::AssertionResult says_as_libcurl(const std::string &message,
                                                const LibcurlFailure &expected, CURLcode code) {
    if (expected.code != code) {
        return testing::AssertionFailure()
               << "libcurl itself failed otherwise: \"" << expected.message() << "\"";
    }
    if (expected.message() == expected.text()) {
        return testing::AssertionFailure()
               << "libcurl gave no detail for \"" << expected.text() << "\"";
    }
    using reference_detail::without_figures;
    if (without_figures(message) != without_figures(expected.message())) {
        return testing::AssertionFailure()
               << "\"" << message << "\" is not \"" << expected.message() << "\"";
    }
    return testing::AssertionSuccess();
}

}  // namespace test
