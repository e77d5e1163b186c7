// SPDX-License-Identifier: MIT
#include "handwritten-login.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <yyjson.h>

#include <memory>

namespace bench {

namespace {

// libcurl hands over the body in pieces, so each one is added to the string. A return value other
// than the number of bytes given makes libcurl abort the transfer with a write error.
std::size_t append(char *bytes, std::size_t size, std::size_t count, void *out) {
    static_cast<std::string *>(out)->append(bytes, size * count);
    return size * count;
}

// libcurl's default bundle and CA path, read once into one store.
X509_STORE *store_read_once(CURL *curl) {
    // Only the first handle passed in is ever queried; later calls return the same store, which is
    // kept until the process ends.
    static X509_STORE *store = [curl] {
        const char *bundle = nullptr, *path = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundle);
        curl_easy_getinfo(curl, CURLINFO_CAPATH, &path);
        X509_STORE *s = X509_STORE_new();
        X509_STORE_load_file(s, bundle);
        if (path != nullptr) X509_STORE_load_path(s, path);
        return s;
    }();
    return store;
}

CURLcode give_store(CURL *, void *ssl_ctx, void *store) {
    // The set1 form takes a reference of its own, so freeing a handle's TLS context drops that
    // reference and leaves the store usable for the next request.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(ssl_ctx), static_cast<X509_STORE *>(store));
    return CURLE_OK;
}

// The store read once, given to each handle's TLS context, as the built-in
// backend gives its own.
void share_store(CURL *curl) {
    curl_ssl_ctx_callback callback = give_store;
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, callback);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, store_read_once(curl));
    // With both locations cleared, libcurl loads no certificates itself; otherwise each handle
    // would read the bundle again and the shared store would save nothing.
    curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<char *>(nullptr));
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char *>(nullptr));
}

// The easy handle run to its end through one process-wide multi handle,
// blocking, with no connection kept.
CURLcode perform_through_multi(CURL *curl) {
    // It outlives the easy handles, so whatever libcurl caches in a multi handle, DNS answers
    // among them, carries over from one request to the next.
    static CURLM *multi = curl_multi_init();
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_multi_add_handle(multi, curl);
    int running = 1;
    while (running > 0) {
        // This call does not block; the poll below sleeps until there is activity or a second has
        // passed, and is skipped once the transfer has ended.
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Stands as the result if the loop breaks off before libcurl reports the transfer as done.
    CURLcode result = CURLE_RECV_ERROR;
    int left = 0;
    // The messages have to be read before the handle is removed, since removal discards those that
    // belong to it.
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi, curl);
    return result;
}

// One share for the process, made at the first request that asks for it.
// The requests never overlap, so it needs no lock functions.
CURLSH *fresh_connection_share() {
    // Connections are not among the shared data, so a new handle still connects anew but can skip
    // the name lookup and resume a TLS session.
    static CURLSH *share = [] {
        CURLSH *s = curl_share_init();
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return s;
    }();
    return share;
}

void share_fresh_connection(CURL *curl, Share share) {
    curl_easy_setopt(curl, CURLOPT_SHARE, fresh_connection_share());
    // The settings build on each other: every value but kFreshConnection gets HTTP/1.1, and
    // kFastOpenHttp11 adds Fast Open to that. The caller keeps kNothing out.
    if (share != Share::kFreshConnection) {
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    }
    if (share == Share::kFastOpenHttp11) {
        curl_easy_setopt(curl, CURLOPT_TCP_FASTOPEN, 1L);
    }
}

}  // namespace

// Escapes only quotes and backslashes, so a"b becomes "a\"b"; control characters are copied
// unchanged, and the text must hold none for the result to be valid JSON.
std::string json_string(const std::string &text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

// Sends a POST when body is given and a GET when it is null. The answer is replaced, not extended,
// and may hold an error page when the result is false.
bool handwritten_request(Store store, Share share, const std::string &url, const std::string *body,
                         std::string &answer) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
    if (!curl || !headers) {
        return false;
    }
    answer.clear();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    if (body != nullptr) {
        curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the bytes, so the caller's string must stay
        // unchanged until the transfer ends.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 30L);
    // This sets the lowest version accepted; TLS 1.3 can still be negotiated.
    curl_easy_setopt(curl.get(), CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_QUICK_EXIT, 1L);
    if (store == Store::kSharedOnce) {
        share_store(curl.get());
    } else if (store == Store::kMultiCacheNoPath) {
        curl_easy_setopt(curl.get(), CURLOPT_CAPATH, static_cast<char *>(nullptr));
    }
    if (share != Share::kNothing) {
        share_fresh_connection(curl.get(), share);
    }
    bool through_multi = store == Store::kMultiCache || store == Store::kMultiCacheNoPath;
    CURLcode result =
        through_multi ? perform_through_multi(curl.get()) : curl_easy_perform(curl.get());
    long status = 0;
    // After redirects this is the status of the last response, and anything but 200, even another
    // 2xx, counts as failure.
    return result == CURLE_OK &&
           curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
           status == 200;
}

bool handwritten_login(Store store, Share share, const std::string &url, const std::string &email,
                       const std::string &password, std::string &token) {
    const std::string body =
        "{\"u\":" + json_string(email) + ",\"p\":" + json_string(password) + "}";
    std::string answer;
    if (!handwritten_request(store, share, url, &body, answer)) {
        return false;
    }
    std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)> doc(
        yyjson_read(answer.data(), answer.size(), 0), yyjson_doc_free);
    // yyjson's getters pass null along, so an unreadable answer, a missing token and a token that
    // is not a string all end in the check below.
    const char *value = yyjson_get_str(yyjson_obj_get(yyjson_doc_get_root(doc.get()), "token"));
    if (value == nullptr) {
        return false;
    }
    // Copied here because value points into the document, which is freed on return. On failure the
    // caller's token keeps its earlier content.
    token = value;
    return true;
}

}  // namespace bench
