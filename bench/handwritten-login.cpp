#include "handwritten-login.h"

#include <curl/curl.h>
#include <yyjson.h>

#include <memory>

namespace bench {

namespace {

std::size_t append(char *bytes, std::size_t size, std::size_t count, void *out) {
    static_cast<std::string *>(out)->append(bytes, size * count);
    return size * count;
}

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

}  // namespace

bool handwritten_login(const std::string &url, const std::string &email,
                       const std::string &password, std::string &token) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                            curl_easy_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
    if (!curl || !headers) {
        return false;
    }
    std::string body = "{\"u\":" + json_string(email) + ",\"p\":" + json_string(password) + "}";
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    long status = 0;
    if (curl_easy_perform(curl.get()) != CURLE_OK ||
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
        return false;
    }
    std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)> doc(
        yyjson_read(answer.data(), answer.size(), 0), yyjson_doc_free);
    const char *value = yyjson_get_str(yyjson_obj_get(yyjson_doc_get_root(doc.get()), "token"));
    if (value == nullptr) {
        return false;
    }
    token = value;
    return true;
}

}  // namespace bench
