// SPDX-License-Identifier: MIT
#include "curl-entries.h"

#include <curl/curl.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "answer-framing.h"
#include "call-state.h"
#include "failure-kind.h"
#include "owned.h"
#include "request-share.h"
#include "transport-policy.h"
#include "trust-setup.h"

// The options below came with these releases: CURLOPT_PROTOCOLS_STR and
// CURLOPT_REDIR_PROTOCOLS_STR with 7.85, CURLOPT_QUICK_EXIT with 7.87;
// CURLINFO_APPCONNECT_TIME_T with 7.61; curl_multi_poll() with 7.66.
#if LIBCURL_VERSION_NUM < 0x075700
#error "libcurl 7.87 or later is required"
#endif

namespace auth_client {

namespace {

constexpr char kContentTypeHeader[] = "Content-Type: ";
constexpr char kBadContentType[] = "content type holds a control byte";
constexpr char kCancelled[] = "cancelled";

// How long one wait for libcurl's sockets lasts at most (libcurl shortens it
// to its own timeouts): with the call's wake-up descriptor among them a
// cancel ends it at once, without one only the next look at the flag sees it.
constexpr int kWaitMilliseconds = 1000;
constexpr int kWaitWithoutWakeUpMilliseconds = 20;

// The kind of the last request's failure, for the core (curl_failure_kind()).
std::int32_t s_failure_kind = AUTH_CLIENT_KIND_NONE;

using EasyHandle = Owned<CURL, curl_easy_cleanup>;
using MultiHandle = Owned<CURLM, curl_multi_cleanup>;
using HeaderList = Owned<curl_slist, curl_slist_free_all>;

// A malloc'd copy of `text`, or NULL when memory runs out.
char *heap_copy(const char *text) noexcept {
    std::size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

void clear_outputs(char **body_out, std::int64_t *status_out, char **error_out) noexcept {
    *body_out = nullptr;
    *status_out = 0;
    *error_out = nullptr;
}

// What a request sends: `body` is NULL for a GET; `headers` (NULL for none)
// belongs to the caller and outlives every attempt.
struct Request {
    const char *url;
    const char *body;
    curl_slist *headers;
};

// One attempt at a request: what it sends, what it received and how it was
// framed, libcurl's detail on a failure, and the store its TLS contexts
// trust. It outlives the handle, which writes into it.
struct Transfer {
    Transfer(const Request &request_) noexcept : request(request_) {}

    const Request &request;
    curl_buf answer;
    AnswerFraming framing;
    char errors[CURL_ERROR_SIZE] = "";
    X509_STORE *store = nullptr;
    bool openssl = false;  // libcurl's TLS backend is this library's OpenSSL
};

// The first setting that libcurl refused, or CURLE_OK, once every setting
// has been made: the list's elements are evaluated in order, all of them
// before the call, so one refused does not keep the later ones from being set.
CURLcode first_refusal_of_all(std::initializer_list<CURLcode> results) noexcept {
    for (CURLcode code : results) {
        if (code != CURLE_OK) {
            return code;
        }
    }
    return CURLE_OK;
}

// libcurl's TLS context callback (CURLOPT_SSL_CTX_FUNCTION), once per new TLS
// connection, after its TCP connection is up. It works on the OpenSSL
// context it is handed and calls nothing of libcurl.
CURLcode on_tls_context(CURL *, void *ssl_ctx, void *data) noexcept {
    auto *transfer = static_cast<Transfer *>(data);
    prepare_tls_context(ssl_ctx, transfer->store);
    watch_close_notify(ssl_ctx, &transfer->framing);
    return CURLE_OK;
}

// The TLS context callback, where libcurl's TLS backend is the OpenSSL this
// library is built with.
CURLcode use_tls_context_callback(CURL *handle, Transfer &transfer,
                                  const TrustSetup &trust) noexcept {
    transfer.openssl = trust.openssl;
    if (!trust.openssl) {
        return CURLE_OK;
    }
    transfer.store = trust.store;
    curl_ssl_ctx_callback callback = on_tls_context;
    CURLcode code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, callback);
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, static_cast<void *>(&transfer));
    }
    return code;
}

// Everything but the method and its body, for an attempt that may take
// `budget_ms` in all. A libcurl that refuses any of it (one too old to know
// an option, say) fails the request before anything is sent.
CURLcode set_request_options(CURL *handle, Transfer &transfer, long budget_ms) noexcept {
    // Set first, so that every later failure, a refused setting's included,
    // leaves its detail there.
    CURLcode code = curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.errors);
    if (code != CURLE_OK) {
        return code;
    }
    TrustSetup trust = use_shared_trust_store(handle);
    return first_refusal_of_all({
        trust.code,
        use_request_share(handle, trust),
        use_tls_context_callback(handle, transfer, trust),
        curl_easy_setopt(handle, CURLOPT_URL, transfer.request.url),
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols),
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, curl_write_cb),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer.answer),
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, curl_header_cb),
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer.framing),
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, budget_ms),
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols),
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects),
        curl_easy_setopt(handle, CURLOPT_SSLVERSION, kMinimumTlsVersion),
        // One request per connection leaves HTTP/2 nothing to multiplex, and
        // libcurl 7.88 resumes no TLS 1.2 session of a connection that spoke
        // it, which costs a round trip per request.
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)),
        // Without it libcurl sets SIGPIPE to be ignored, process-wide, during
        // each transfer; its TLS writes pass MSG_NOSIGNAL anyway.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),
        // Lets the cleanup leave a stalled resolver thread behind instead of
        // waiting for it beyond the time limit.
        curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L),
    });
}

// The method and its body: POST mode with the body and its content type for
// a request that has a body, libcurl's default GET otherwise.
CURLcode set_method(CURL *handle, const Request &request) noexcept {
    if (request.body == nullptr) {
        return CURLE_OK;
    }
    return first_refusal_of_all({
        curl_easy_setopt(handle, CURLOPT_POST, 1L),
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body),
        request.headers != nullptr ? curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request.headers)
                                   : CURLE_OK,
    });
}

// True when `text` holds `part`, a non-empty text.
bool quotes(const char *text, const char *part) noexcept {
    return part != nullptr && part[0] != '\0' && std::strstr(text, part) != nullptr;
}

// Whether `text` (NULL counts as empty) holds a byte below 0x20. In a header
// value, a CR or LF would end the line and start a header of its own.
bool holds_control_byte(const char *text) noexcept {
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20) {
            return true;
        }
    }
    return false;
}

// "Content-Type: <type>" as a one-line header list; NULL when there is no
// type or no memory, and the request then goes without it.
HeaderList content_type_header(const char *content_type) noexcept {
    if (content_type == nullptr || content_type[0] == '\0') {
        return nullptr;
    }
    std::size_t prefix = sizeof kContentTypeHeader - 1;
    std::size_t type = std::strlen(content_type);
    HeapText line(static_cast<char *>(std::malloc(prefix + type + 1)));
    if (!line) {
        return nullptr;
    }
    std::memcpy(line.get(), kContentTypeHeader, prefix);
    std::memcpy(line.get() + prefix, content_type, type + 1);
    return HeaderList(curl_slist_append(nullptr, line.get()));
}

// Whether a transfer that ended with `code` failed before its connection to
// the server was up, TLS handshake included, so that no byte of the request
// reached any server (with https alone the request goes out only after the
// handshake): no connection, a connect phase that ran out of time, a
// handshake that failed or a certificate that was refused. A transfer that
// followed a redirect has reached a server.
bool failed_before_connection(CURL *handle, CURLcode code) noexcept {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: break;
    default: return false;
    }
    curl_off_t handshake_done = 0;
    long redirects = 0;
    return curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshake_done) == CURLE_OK &&
           curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
           handshake_done == 0 && redirects == 0;
}

// The result of a transfer that libcurl ended, from the multi handle that ran it.
CURLcode transfer_result(CURLM *multi) noexcept {
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            return message->data.result;
        }
    }
    return CURLE_FAILED_INIT;
}

// A multi handle's refusal as the code curl_easy_perform() gives for it.
CURLcode multi_failure(CURLMcode code) noexcept {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

// How a transfer ended: libcurl's code, or a cancel of the running call.
struct Ending {
    CURLcode code = CURLE_OK;
    bool cancelled = false;
};

// Runs the transfer of `handle` as curl_easy_perform() would, on a multi
// handle of its own, but waits in curl_multi_poll() on the running call's
// wake-up descriptor beside libcurl's sockets and timers, so that a cancel
// ends it at once whatever it waits for: the resolver, a connection, the
// handshake, the answer or the rest of it. The handle leaves the multi handle
// before either is cleaned up; a resolver thread still running is left to
// finish on its own (CURLOPT_QUICK_EXIT), as at the time limit.
Ending run_transfer(CURL *handle) noexcept {
    MultiHandle multi(curl_multi_init());
    if (!multi) {
        return {CURLE_OUT_OF_MEMORY};
    }
    CURLMcode added = curl_multi_add_handle(multi.get(), handle);
    if (added != CURLM_OK) {
        return {multi_failure(added)};
    }
    int wake_up = call_wake_descriptor();
    curl_waitfd extra{wake_up, CURL_WAIT_POLLIN, 0};
    unsigned extras = wake_up >= 0 ? 1 : 0;
    int wait = wake_up >= 0 ? kWaitMilliseconds : kWaitWithoutWakeUpMilliseconds;
    Ending ending;
    for (;;) {
        if (call_cancelled()) {
            ending.cancelled = true;
            break;
        }
        int running = 0;
        CURLMcode code = curl_multi_perform(multi.get(), &running);
        if (code == CURLM_OK && running == 0) {
            ending.code = transfer_result(multi.get());
            break;
        }
        if (code == CURLM_OK) {
            code = curl_multi_poll(multi.get(), &extra, extras, wait, nullptr);
        }
        if (code != CURLM_OK) {
            ending.code = multi_failure(code);
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), handle);
    return ending;
}

// What one attempt came to: the handle is gone by then, so that the shares
// it used can be dropped.
struct Attempt {
    CURLcode code = CURLE_OK;
    std::int32_t kind = AUTH_CLIENT_KIND_NONE;  // of a failed attempt
    bool cancelled = false;
    bool before_connection = false;
    long status = 0;
    HeapText body;
    HeapText error;  // the message of a failed attempt, NULL without memory
};

// Makes one attempt at `request` within `budget_ms`.
Attempt attempt(const Request &request, long budget_ms) noexcept {
    Attempt result;
    Transfer transfer{request};
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        result.code = CURLE_FAILED_INIT;
        result.kind = AUTH_CLIENT_KIND_INTERNAL;
        result.error.reset(heap_copy("curl_easy_init failed"));
        return result;
    }
    result.code = first_refusal_of_all({
        set_request_options(handle.get(), transfer, budget_ms),
        set_method(handle.get(), request),
    });
    if (result.code == CURLE_OK) {
        forget_refused_chains();
        Ending ending = run_transfer(handle.get());
        if (ending.cancelled) {
            result.cancelled = true;
            result.kind = AUTH_CLIENT_KIND_CANCELLED;
            result.error.reset(heap_copy(kCancelled));
            return result;
        }
        result.code = ending.code;
    }
    FramingFault fault = completed_fault(transfer.framing);
    if (fault != FramingFault::none &&
        (result.code == CURLE_OK || transfer.framing.fault == fault)) {
        // libcurl took the answer, or stopped where the header callback did.
        result.code = CURLE_WEIRD_SERVER_REPLY;
        result.kind = framing_fault_kind(fault);
        result.error.reset(heap_copy(framing_message(fault)));
        return result;
    }
    if (result.code != CURLE_OK) {
        result.before_connection = failed_before_connection(handle.get(), result.code);
        const char *details = transfer.errors;
        bool long_header_line =
            result.code == CURLE_OUT_OF_MEMORY && transfer.framing.in_headers && details[0] == '\0';
        if (long_header_line) {
            details = kLongHeaderLineDetail;
        }
        result.kind = curl_code_kind(handle.get(), result.code, long_header_line, transfer.openssl,
                                     chain_refused());
        result.error.reset(curl_failure_message(curl_easy_strerror(result.code), details,
                                                request.url, request.body));
        return result;
    }
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &result.status);
    // An answer without a body (a 204, say) is handed out as an empty text.
    result.body = transfer.answer.data ? std::move(transfer.answer.data) : HeapText(heap_copy(""));
    return result;
}

// Milliseconds on a clock that only moves forward.
long now_ms() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs `request` and hands out the status and body, or the error text.
//
// A connection that failed may have gone to addresses that are no longer
// the server's (it moved, and its name now resolves elsewhere): the shared
// names are dropped, and the request is tried once more on freshly looked-up
// addresses, within what is left of its time limit. Nothing of the request
// reached a server before such a failure, so nothing is sent twice. A connect
// phase that ran out of time has no time left to try again. A cancelled
// attempt is not tried again, and what the shares hold stays.
std::int32_t perform(const Request &request, char **body_out, std::int64_t *status_out,
                     char **error_out) noexcept {
    long deadline = now_ms() + kTimeoutMilliseconds;
    Attempt result = attempt(request, kTimeoutMilliseconds);
    if (result.before_connection && !result.cancelled) {
        forget_shared_addresses();
        long left = deadline - now_ms();
        if (result.code != CURLE_OPERATION_TIMEDOUT && left > 0) {
            result = attempt(request, left);
        }
    }
    s_failure_kind = result.kind;
    if (result.kind != AUTH_CLIENT_KIND_NONE) {
        *error_out = result.error.release();
        return -1;
    }
    *status_out = result.status;
    *body_out = result.body.release();
    return 0;
}

// Makes the block of `buf` hold at least `needed` bytes (at most
// kKeptBodyLimit + 1): the first block has kFirstAnswerBlock bytes, each
// next one twice as many as the one it replaces, which is wiped and freed.
// False when memory runs out; `buf` is then left as it was.
bool make_room(curl_buf &buf, std::size_t needed) noexcept {
    if (buf.data && needed <= buf.size) {
        return true;
    }
    std::size_t size = buf.data ? buf.size : kFirstAnswerBlock;
    while (size < needed) {
        size *= 2;
    }
    size = size < kKeptBodyLimit + 1 ? size : kKeptBodyLimit + 1;
    HeapText grown(static_cast<char *>(std::malloc(size)));
    if (!grown) {
        return false;
    }
    if (buf.data) {
        std::memcpy(grown.get(), buf.data.get(), buf.len + 1);
    }
    buf.data = std::move(grown);
    buf.size = size;
    return true;
}

}  // namespace

char *curl_failure_message(const char *text, const char *details, const char *url,
                           const char *body) noexcept {
    const char *query = std::strchr(url, '?');
    if (details[0] == '\0' || std::strcmp(details, text) == 0 ||
        quotes(details, query != nullptr ? query + 1 : nullptr) || quotes(details, body)) {
        return heap_copy(text);
    }
    std::size_t text_length = std::strlen(text);
    std::size_t details_length = std::strlen(details);
    char *message = static_cast<char *>(std::malloc(text_length + details_length + 4));
    if (message != nullptr) {
        std::memcpy(message, text, text_length);
        std::memcpy(message + text_length, " (", 2);
        std::memcpy(message + text_length + 2, details, details_length);
        std::memcpy(message + text_length + 2 + details_length, ")", 2);
    }
    return message;
}

std::size_t curl_write_cb(char *bytes, std::size_t size, std::size_t count,
                          void *userdata) noexcept {
    auto &buf = *static_cast<curl_buf *>(userdata);
    std::size_t n = 0;
    if (__builtin_mul_overflow(size, count, &n)) {
        return 0;
    }
    std::size_t keep = n < kKeptBodyLimit - buf.len ? n : kKeptBodyLimit - buf.len;
    if (!make_room(buf, buf.len + keep + 1)) {
        return 0;
    }
    std::memcpy(buf.data.get() + buf.len, bytes, keep);
    buf.len += keep;
    buf.data.get()[buf.len] = '\0';
    return n;
}

std::int32_t curl_http_get(void *, const char *url, char **body_out, std::int64_t *status_out,
                           char **error_out) noexcept {
    clear_outputs(body_out, status_out, error_out);
    return perform({url, nullptr, nullptr}, body_out, status_out, error_out);
}

std::int32_t curl_http_post(void *, const char *url, const char *body, const char *content_type,
                            char **body_out, std::int64_t *status_out, char **error_out) noexcept {
    clear_outputs(body_out, status_out, error_out);
    if (holds_control_byte(content_type)) {
        s_failure_kind = AUTH_CLIENT_KIND_ARGUMENT;
        *error_out = heap_copy(kBadContentType);
        return -1;
    }
    HeaderList headers = content_type_header(content_type);
    // Without post fields libcurl would read the body from stdin.
    return perform({url, body != nullptr ? body : "", headers.get()}, body_out, status_out,
                   error_out);
}

void curl_free_buf(void *, char *text) noexcept { free_wiped(text); }

std::int32_t curl_failure_kind() noexcept { return s_failure_kind; }

const auth_io quorvane_io_curl = {nullptr, curl_http_get, curl_http_post, curl_free_buf};

}  // namespace auth_client
