// SPDX-License-Identifier: MIT
#include "curl-entries.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "fast-open.h"
#include "owned.h"
#include "request-share.h"
#include "transport-policy.h"
#include "trust-store.h"

// The options below came with these releases: CURLOPT_PROTOCOLS_STR and
// CURLOPT_REDIR_PROTOCOLS_STR with 7.85, CURLOPT_QUICK_EXIT with 7.87.
#if LIBCURL_VERSION_NUM < 0x075700
#error "libcurl 7.87 or later is required"
#endif

namespace auth_client {

namespace {

// Requests and redirects may only use https: a 307 or 308 to plain http
// would resend the credentials in the clear.
constexpr char kAllowedProtocols[] = "https";
// TLS 1.0 and 1.1 are deprecated (RFC 8996), whatever OpenSSL's
// configuration would allow.
constexpr long kMinimumTlsVersion = CURL_SSLVERSION_TLSv1_2;
constexpr char kContentTypeHeader[] = "Content-Type: ";
constexpr char kBadContentType[] = "content type holds a control byte";

using EasyHandle = Owned<CURL, curl_easy_cleanup>;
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

// One request: what it sends, what it received, libcurl's detail on a
// failure, and the store its TLS contexts trust. It outlives the handle,
// which writes into it.
struct Transfer {
    Transfer(const char *url_, const char *body_) noexcept : url(url_), body(body_) {}

    const char *url;
    const char *body;  // NULL for a GET
    curl_buf answer;
    ErrorBuffer errors;
    X509_STORE *store = nullptr;
};

// Creates a handle; on failure leaves the message and returns NULL.
EasyHandle open_handle(char **error_out) noexcept {
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        *error_out = heap_copy("curl_easy_init failed");
    }
    return handle;
}

// The first setting that libcurl refused, or CURLE_OK.
CURLcode first_refusal(std::initializer_list<CURLcode> results) noexcept {
    for (CURLcode code : results) {
        if (code != CURLE_OK) {
            return code;
        }
    }
    return CURLE_OK;
}

// Runs for each new TLS connection, once its TCP connection is up.
CURLcode on_tls_context(CURL *, void *ssl_ctx, void *transfer) noexcept {
    auto &t = *static_cast<Transfer *>(transfer);
    restore_error_buffer(t.errors);
    prepare_tls_context(ssl_ctx, t.store);
    return CURLE_OK;
}

// The TLS context callback, where libcurl's TLS backend is the OpenSSL this
// library is built with.
CURLcode use_tls_context_callback(CURL *handle, Transfer &transfer,
                                  const TrustSetup &trust) noexcept {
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

// Everything but the method and its body. A libcurl that refuses any of it
// (one too old to know an option, say) fails the request before anything
// is sent.
CURLcode set_request_options(CURL *handle, Transfer &transfer) noexcept {
    TrustSetup trust = use_shared_trust_store(handle, transfer.errors.text);
    return first_refusal({
        use_fast_open(handle, transfer.errors, trust.openssl),
        trust.code,
        use_request_share(handle, trust),
        use_tls_context_callback(handle, transfer, trust),
        curl_easy_setopt(handle, CURLOPT_URL, transfer.url),
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols),
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, curl_write_cb),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer.answer),
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds),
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
        curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheSeconds),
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

// Runs the transfer, unless setting it up failed, and hands out the status
// and body, or the error text.
std::int32_t perform(CURL *handle, Transfer &transfer, CURLcode setup, char **body_out,
                     std::int64_t *status_out, char **error_out) noexcept {
    CURLcode code = setup != CURLE_OK ? setup : curl_easy_perform(handle);
    code = name_connection_failure(transfer.errors, code);
    if (code != CURLE_OK) {
        *error_out = curl_failure_message(curl_easy_strerror(code), transfer.errors.text,
                                          transfer.url, transfer.body);
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    *status_out = status;
    // An answer without a body (a 204, say) is handed out as an empty text.
    *body_out = transfer.answer.data ? transfer.answer.data.release() : heap_copy("");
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

std::int32_t curl_http_get(void *, const char *url, char **body_out,
                           std::int64_t *status_out, char **error_out) noexcept {
    clear_outputs(body_out, status_out, error_out);
    Transfer transfer{url, nullptr};
    EasyHandle handle = open_handle(error_out);
    if (!handle) {
        return -1;
    }
    CURLcode setup = set_request_options(handle.get(), transfer);
    return perform(handle.get(), transfer, setup, body_out, status_out, error_out);
}

std::int32_t curl_http_post(void *, const char *url, const char *body,
                            const char *content_type, char **body_out,
                            std::int64_t *status_out, char **error_out) noexcept {
    clear_outputs(body_out, status_out, error_out);
    if (holds_control_byte(content_type)) {
        *error_out = heap_copy(kBadContentType);
        return -1;
    }
    // Without post fields libcurl would read the body from stdin.
    Transfer transfer{url, body != nullptr ? body : ""};
    EasyHandle handle = open_handle(error_out);
    if (!handle) {
        return -1;
    }
    // Declared after the handle, so it is freed first, once the request is over.
    HeaderList headers = content_type_header(content_type);
    CURLcode setup = first_refusal({
        set_request_options(handle.get(), transfer),
        curl_easy_setopt(handle.get(), CURLOPT_POST, 1L),
        curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, transfer.body),
        headers ? curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get()) : CURLE_OK,
    });
    return perform(handle.get(), transfer, setup, body_out, status_out, error_out);
}

void curl_free_buf(void *, char *text) noexcept { free_wiped(text); }

const auth_io quorvane_io_curl = {nullptr, curl_http_get, curl_http_post, curl_free_buf};

}  // namespace auth_client
