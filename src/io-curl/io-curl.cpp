#include "io-curl.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace auth_client {

namespace {

// Redirects may only lead to https: a 307 or 308 to plain http would resend
// the credentials in the clear.
constexpr char kRedirectProtocols[] = "https";
constexpr char kContentTypeHeader[] = "Content-Type: ";
constexpr char kBadContentType[] = "content type holds a control byte";

struct EasyCleanup {
    void operator()(CURL *handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist *list) const noexcept { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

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

// Creates a handle; on failure leaves the message and returns NULL.
EasyHandle open_handle(char **error_out) noexcept {
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        *error_out = heap_copy("curl_easy_init failed");
    }
    return handle;
}

void set_receive_options(CURL *handle, curl_buf &buf) noexcept {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, curl_write_cb);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buf);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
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

// Runs the transfer and hands out the status and body, or the error text.
std::int32_t perform(CURL *handle, curl_buf &buf, char **body_out,
                     std::int64_t *status_out, char **error_out) noexcept {
    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        *error_out = heap_copy(curl_easy_strerror(code));
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    *status_out = status;
    // An answer without a body (a 204, say) is handed out as an empty text.
    *body_out = buf.data ? buf.data.release() : heap_copy("");
    return 0;
}

}  // namespace

std::size_t curl_write_cb(char *bytes, std::size_t size, std::size_t count,
                          void *userdata) noexcept {
    auto &buf = *static_cast<curl_buf *>(userdata);
    std::size_t n = 0;
    if (__builtin_mul_overflow(size, count, &n)) {
        return 0;
    }
    if (!buf.data) {
        buf.data.reset(static_cast<char *>(std::malloc(kKeptBodyLimit + 1)));
        if (!buf.data) {
            return 0;
        }
    }
    std::size_t keep = n < kKeptBodyLimit - buf.len ? n : kKeptBodyLimit - buf.len;
    std::memcpy(buf.data.get() + buf.len, bytes, keep);
    buf.len += keep;
    buf.data.get()[buf.len] = '\0';
    return n;
}

std::int32_t curl_http_get(void *, const char *url, char **body_out,
                           std::int64_t *status_out, char **error_out) noexcept {
    clear_outputs(body_out, status_out, error_out);
    EasyHandle handle = open_handle(error_out);
    if (!handle) {
        return -1;
    }
    curl_buf buf;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url);
    set_receive_options(handle.get(), buf);
    return perform(handle.get(), buf, body_out, status_out, error_out);
}

std::int32_t curl_http_post(void *, const char *url, const char *body,
                            const char *content_type, char **body_out,
                            std::int64_t *status_out, char **error_out) noexcept {
    clear_outputs(body_out, status_out, error_out);
    if (holds_control_byte(content_type)) {
        *error_out = heap_copy(kBadContentType);
        return -1;
    }
    EasyHandle handle = open_handle(error_out);
    if (!handle) {
        return -1;
    }
    // Declared after the handle, so it is freed first, once the request is over.
    HeaderList headers = content_type_header(content_type);
    curl_buf buf;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url);
    curl_easy_setopt(handle.get(), CURLOPT_POST, 1L);
    // Without post fields libcurl would read the body from stdin.
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body != nullptr ? body : "");
    if (headers) {
        curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    set_receive_options(handle.get(), buf);
    return perform(handle.get(), buf, body_out, status_out, error_out);
}

void curl_free_buf(void *, char *text) noexcept { free_wiped(text); }

const auth_io quorvane_io_curl = {nullptr, curl_http_get, curl_http_post, curl_free_buf};

}  // namespace auth_client
