#include "standin.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <yyjson.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <strings.h>

namespace standin {

namespace {

std::string env(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr) {
        throw std::runtime_error(std::string(name) + " is not set: run under tools/sandbox.sh");
    }
    return value;
}

size_t append(char *bytes, size_t size, size_t count, void *out) {
    static_cast<std::string *>(out)->append(bytes, size * count);
    return size * count;
}

// The body decides the method: a null pointer leaves libcurl's default GET, any other makes it a
// POST. Returns the answer's text.
std::string control(const std::string &path, const std::string *body) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::string url = env("STANDIN_CONTROL") + path;
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    if (body) {
        // libcurl keeps this pointer without copying the text, so the caller's string has to live
        // until the transfer below is done.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
    }
    CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200) {
        throw std::runtime_error("stand-in control " + path + " failed: " + answer);
    }
    return answer;
}

std::string base64_decode(const char *text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    // Six bits come in per character and a byte goes out once eight are waiting. "YWI=" gives 24,
    // 22 and 8: after two characters 1558 >> 4 is 97, 'a', and after the third the low byte of
    // 99720 >> 2 is 98, 'b'. The two bits left over are padding and are dropped.
    for (const char *p = text; *p && *p != '='; ++p) {
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(*p));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// A missing key and a value that is not a string both read as "".
std::string str(yyjson_val *object, const char *key) {
    const char *text = yyjson_get_str(yyjson_obj_get(object, key));
    return text ? text : "";
}

}  // namespace

std::string Request::header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
        // Header names are compared without regard to case, and the first match wins when a name
        // is repeated.
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "";
}

std::string account() { return env("STANDIN_ACCOUNT"); }
std::string aaa() { return env("STANDIN_AAA"); }
std::string untrusted() { return env("STANDIN_UNTRUSTED"); }
std::string plain() { return env("STANDIN_PLAIN"); }
std::string wrong_host() { return env("STANDIN_WRONG_HOST"); }
std::string expired() { return env("STANDIN_EXPIRED"); }
std::string silent() { return env("STANDIN_SILENT"); }

void reset() {
    // The empty object is there to make the call a POST; a null body would send a GET.
    std::string empty = "{}";
    control("/reset", &empty);
}

void script(const std::string &answers_json) { control("/script", &answers_json); }

std::vector<Request> requests() {
    std::string json = control("/requests", nullptr);
    std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)> doc(
        yyjson_read(json.data(), json.size(), 0), yyjson_doc_free);
    if (!doc) throw std::runtime_error("stand-in /requests is not JSON");
    std::vector<Request> out;
    size_t i, n;
    yyjson_val *item;
    yyjson_arr_foreach(yyjson_doc_get_root(doc.get()), i, n, item) {
        Request r{str(item, "listener"), str(item, "method"), str(item, "target"), {},
                  base64_decode(str(item, "head_b64").c_str()),
                  base64_decode(str(item, "body_b64").c_str())};
        size_t j, m;
        yyjson_val *pair;
        yyjson_arr_foreach(yyjson_obj_get(item, "headers"), j, m, pair) {
            r.headers.emplace_back(yyjson_get_str(yyjson_arr_get(pair, 0)),
                                   yyjson_get_str(yyjson_arr_get(pair, 1)));
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace standin
