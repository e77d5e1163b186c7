// The kept-handle backend of kept-handle-io.h. One easy handle lives as long
// as the backend; each request sets what differs between requests (address,
// method, body, header list, answer buffer) and leaves the rest as it was set
// once at opening.
#include "kept-handle-io.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr long kTimeoutSeconds = 30;
// As in the built-in backend: a redirect to plain http would resend the
// password in the clear, so redirects may only lead to https.
constexpr char kRedirectProtocols[] = "https";
constexpr char kContentTypeHeader[] = "Content-Type: ";
// auth_result() shows at most this much, so the rest of an answer is read
// and dropped, and a server streaming without end cannot fill the memory.
constexpr std::size_t kKeptBytes = 65535;

struct Free {
    void operator()(void *p) const noexcept { std::free(p); }
};
struct EasyCleanup {
    void operator()(CURL *handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist *list) const noexcept { curl_slist_free_all(list); }
};
using Text = std::unique_ptr<char, Free>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

struct Answer {
    Text data;  // kKeptBytes + 1 bytes once the first bytes arrived
    std::size_t len = 0;
};

std::size_t keep_answer(char *bytes, std::size_t size, std::size_t count,
                        void *userdata) noexcept {
    auto &answer = *static_cast<Answer *>(userdata);
    std::size_t n = 0;
    if (__builtin_mul_overflow(size, count, &n)) {
        return 0;
    }
    if (!answer.data) {
        answer.data.reset(static_cast<char *>(std::malloc(kKeptBytes + 1)));
        if (!answer.data) {
            return 0;  // libcurl fails the transfer with a write error
        }
    }
    std::size_t room = kKeptBytes - answer.len;
    std::size_t take = n < room ? n : room;
    std::memcpy(answer.data.get() + answer.len, bytes, take);
    answer.len += take;
    answer.data.get()[answer.len] = '\0';
    return n;
}

char *copy_of(const char *text) noexcept {
    std::size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

}  // namespace

struct kept_handle_io {
    auth_io table{};
    std::unique_ptr<CURL, EasyCleanup> handle;
};

namespace {

// Performs the request the handle is set up for and hands out the outcome
// in the form the library expects of an auth_io entry.
std::int32_t perform(CURL *handle, char **body_out, std::int64_t *status_out,
                     char **error_out) noexcept {
    *body_out = nullptr;
    *status_out = 0;
    *error_out = nullptr;
    Answer answer;
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    CURLcode code = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    if (code != CURLE_OK) {
        *error_out = copy_of(curl_easy_strerror(code));
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    *status_out = status;
    *body_out = answer.data ? answer.data.release() : copy_of("");
    return 0;
}

std::int32_t kept_get(void *ctx, const char *url, char **body_out, std::int64_t *status_out,
                      char **error_out) noexcept {
    CURL *handle = static_cast<kept_handle_io *>(ctx)->handle.get();
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    return perform(handle, body_out, status_out, error_out);
}

HeaderList content_type_header(const char *content_type) noexcept {
    if (content_type == nullptr || content_type[0] == '\0') {
        return nullptr;
    }
    std::size_t prefix = sizeof kContentTypeHeader - 1;
    std::size_t type = std::strlen(content_type);
    Text line(static_cast<char *>(std::malloc(prefix + type + 1)));
    if (!line) {
        return nullptr;
    }
    std::memcpy(line.get(), kContentTypeHeader, prefix);
    std::memcpy(line.get() + prefix, content_type, type + 1);
    return HeaderList(curl_slist_append(nullptr, line.get()));
}

std::int32_t kept_post(void *ctx, const char *url, const char *body, const char *content_type,
                       char **body_out, std::int64_t *status_out, char **error_out) noexcept {
    CURL *handle = static_cast<kept_handle_io *>(ctx)->handle.get();
    HeaderList headers = content_type_header(content_type);
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body != nullptr ? body : "");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    std::int32_t rc = perform(handle, body_out, status_out, error_out);
    // The handle outlives the body and the header list: it must not keep
    // pointing at them, and the next GET must not send them.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    return rc;
}

void kept_free(void *, char *text) noexcept { std::free(text); }

void set_lasting_options(CURL *handle) noexcept {
    // libcurl keeps the CA store it has read for later connections only when
    // no CA directory is set, and Debian's libcurl sets one by default that
    // holds the same CAs as the bundle. Without it, the bundle alone is the
    // trust store; the server's certificate and name are still verified.
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep_answer);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
}

}  // namespace

extern "C" {

kept_handle_io *kept_handle_io_open(void) {
    std::unique_ptr<kept_handle_io> io(new (std::nothrow) kept_handle_io);
    if (!io) {
        return nullptr;
    }
    io->handle.reset(curl_easy_init());
    if (!io->handle) {
        return nullptr;
    }
    set_lasting_options(io->handle.get());
    io->table = {io.get(), kept_get, kept_post, kept_free};
    return io.release();
}

const auth_io *kept_handle_io_table(kept_handle_io *io) { return &io->table; }

void kept_handle_io_close(kept_handle_io *io) { delete io; }

}  // extern "C"
