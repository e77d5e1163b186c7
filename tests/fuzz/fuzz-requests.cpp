// SPDX-License-Identifier: MIT
// Requests built from outside texts: an e-mail address, a password and a
// passcode (the input's NUL-separated first three parts; a missing part is
// NULL) go through every operation against a backend that records what it
// is handed and answers 200 "{}". Properties:
// - a NULL or empty argument fails with its message and sends nothing;
// - a request that does not fit fails with "request too long" and sends
//   nothing, and one that fits goes out whole: a body exactly when its
//   escaped form fits its buffer with the terminator;
// - a JSON body holds no raw byte below 0x20 and reads back to exactly the
//   members given, in order: with yyjson's strict default reader when the
//   values are valid UTF-8 (and then auth_parse_login_response() accepts it),
//   and for any bytes with a reader that lets invalid UTF-8 through;
// - a GET URL holds only unreserved bytes and upper-case percent escapes
//   after its fixed part, and decodes back to the arguments.
#include <yyjson.h>

#include <memory>
#include <optional>
#include <utility>

#include "auth-client.h"
#include "fuzz-support.h"
#include "service-urls.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method, url, body, content_type;
};
std::vector<Request> g_requests;

std::int32_t record_get(void *, const char *url, char **body_out, std::int64_t *status_out,
                        char **) {
    g_requests.push_back({"GET", url, "", ""});
    *status_out = 200;
    *body_out = strdup("{}");
    return 0;
}
std::int32_t record_post(void *, const char *url, const char *body, const char *type,
                         char **body_out, std::int64_t *status_out, char **) {
    g_requests.push_back({"POST", url, body, type});
    *status_out = 200;
    *body_out = strdup("{}");
    return 0;
}
const auth_io kRecording = {nullptr, record_get, record_post, nullptr};

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether `text` is UTF-8 as RFC 3629 defines it: no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // Continuation bytes after the lead byte; 4 for a byte no sequence starts with.
        std::size_t extra = c < 0x80   ? 0
                            : c < 0xC2 ? 4
                            : c < 0xE0 ? 1
                            : c < 0xF0 ? 2
                            : c < 0xF5 ? 3
                                       : 4;
        if (extra == 4 || i + extra >= text.size()) return false;
        std::uint32_t point = extra == 0 ? c : c & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000))
            return false;
        i += extra + 1;
    }
    return true;
}

bool values_are_utf8(const Members &members) {
    for (const auto &m : members)
        if (!is_utf8(m.second)) return false;
    return true;
}

// How many bytes `c` takes in a JSON string, read from the JSON grammar:
// '"' and '\' and the five control bytes with a short form take two, the
// other control bytes six (\u00XX), everything else one.
std::size_t escaped_size(unsigned char c) {
    if (c == '"' || c == '\\' || std::string_view("\b\f\n\r\t").find(c) != std::string_view::npos)
        return 2;
    return c < 0x20 ? 6 : 1;
}

// The length of the whole, uncut body for `members`.
std::size_t whole_body_length(const Members &members) {
    std::size_t length = 2 + (members.size() - 1);  // braces, commas
    for (const auto &[key, value] : members) {
        length += key.size() + 5;  // "k":"  and the closing quote
        for (unsigned char c : value) length += escaped_size(c);
    }
    return length;
}

struct DocFree {
    void operator()(yyjson_doc *doc) const { yyjson_doc_free(doc); }
};

// The body as a JSON reader with `flags` sees it.
std::optional<Members> read_json_object(std::string_view body, yyjson_read_flag flags) {
    std::unique_ptr<yyjson_doc, DocFree> doc(yyjson_read(body.data(), body.size(), flags));
    if (!doc || !yyjson_is_obj(yyjson_doc_get_root(doc.get()))) return std::nullopt;
    Members members;
    yyjson_obj_iter iter = yyjson_obj_iter_with(yyjson_doc_get_root(doc.get()));
    while (yyjson_val *k = yyjson_obj_iter_next(&iter)) {
        yyjson_val *v = yyjson_obj_iter_get_val(k);
        if (!yyjson_is_str(v)) return std::nullopt;
        members.emplace_back(std::string(yyjson_get_str(k), yyjson_get_len(k)),
                             std::string(yyjson_get_str(v), yyjson_get_len(v)));
    }
    return members;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower-case digits are not what the encoder writes
}

// Decodes a query component; nothing when it holds a byte that should have
// been escaped or a malformed escape.
std::optional<std::string> decode_component(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// What the fuzzer gave: each argument is a text or NULL.
struct Arguments {
    std::optional<std::string> email, password, passcode;
};

const char *c_str(const std::optional<std::string> &text) { return text ? text->c_str() : nullptr; }
bool missing(const std::optional<std::string> &text) { return !text || text->empty(); }

// Checks the arguments in order; true when all are present, otherwise that
// the call failed with the first missing one's message and sent nothing.
bool arguments_present(
    std::int32_t rc,
    std::initializer_list<std::pair<const std::optional<std::string> *, const char *>> args) {
    for (const auto &[arg, message] : args) {
        if (missing(*arg)) {
            FUZZ_CHECK(rc == -1);
            FUZZ_CHECK(std::string_view(auth_last_error()) == message);
            FUZZ_CHECK(g_requests.empty());
            return false;
        }
    }
    return true;
}

void check_json_request(const Request &r, const std::string &url, const Members &members) {
    FUZZ_CHECK(r.method == "POST");
    FUZZ_CHECK(r.url == url);
    FUZZ_CHECK(r.content_type == "application/json");
    FUZZ_CHECK(r.body.size() == whole_body_length(members));  // not cut
    for (unsigned char c : r.body) FUZZ_CHECK(c >= 0x20);
    FUZZ_CHECK(read_json_object(r.body, YYJSON_READ_ALLOW_INVALID_UNICODE) == members);
    if (values_are_utf8(members)) {
        FUZZ_CHECK(read_json_object(r.body, YYJSON_READ_NOFLAG) == members);
        FUZZ_CHECK(auth_parse_login_response(r.body.c_str()) == 0);
    } else {
        FUZZ_CHECK(read_json_object(r.body, YYJSON_READ_NOFLAG) == std::nullopt);
    }
}

// A POST operation that sends one body to each of `urls` in turn (a
// registration is followed by a login when its answer opens no session).
void check_post(std::int32_t rc, std::size_t capacity, const Members &members,
                const std::vector<std::string> &urls) {
    if (whole_body_length(members) + 1 > capacity) {
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(std::string_view(auth_last_error()) == "request too long");
        FUZZ_CHECK(g_requests.empty());
        return;
    }
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(g_requests.size() == urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i)
        check_json_request(g_requests[i], urls[i], members);
}

void check_get(std::int32_t rc, std::string_view prefix,
               const std::vector<std::pair<std::string, std::string>> &query) {
    std::size_t length = prefix.size();
    for (std::size_t i = 0; i < query.size(); ++i) {
        length += (i == 0 ? 0 : query[i].first.size() + 2);
        for (unsigned char c : query[i].second) length += is_unreserved(c) ? 1 : 3;
    }
    if (length > AUTH_CLIENT_URL_SIZE - 1) {
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(std::string_view(auth_last_error()) == "request too long");
        FUZZ_CHECK(g_requests.empty());
        return;
    }
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(g_requests.size() == 1);
    const Request &r = g_requests[0];
    FUZZ_CHECK(r.method == "GET");
    FUZZ_CHECK(r.url.size() == length);
    FUZZ_CHECK(r.url.compare(0, prefix.size(), prefix) == 0);
    // The values are escaped, so '&' and '=' only appear between components.
    std::string_view rest = std::string_view(r.url).substr(prefix.size());
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (i > 0) {
            std::string separator = "&" + query[i].first + "=";
            FUZZ_CHECK(rest.substr(0, separator.size()) == separator);
            rest.remove_prefix(separator.size());
        }
        std::size_t end = std::min(rest.find('&'), rest.size());
        FUZZ_CHECK(decode_component(rest.substr(0, end)) == query[i].second);
        rest.remove_prefix(end);
    }
    FUZZ_CHECK(rest.empty());
}

const std::string kAccount = ACCOUNT_API_BASE;
const std::string kAaa = AAA_API_BASE;

void run(const char *name, const Arguments &a) {
    g_requests.clear();
    auth_cleanup();
    std::string op = name;
    if (op == "login" || op == "register") {
        std::int32_t rc = op == "login" ? auth_login(c_str(a.email), c_str(a.password))
                                        : auth_register(c_str(a.email), c_str(a.password));
        if (!arguments_present(
                rc, {{&a.email, "email is required"}, {&a.password, "password is required"}}))
            return;
        std::vector<std::string> urls{kAccount + "/api/User/LogIn"};
        if (op == "register") urls.insert(urls.begin(), kAccount + "/api/User/Register");
        check_post(rc, AUTH_CLIENT_CREDENTIALS_BODY_SIZE, {{"u", *a.email}, {"p", *a.password}},
                   urls);
    } else if (op == "find user") {
        std::int32_t rc = auth_find_user(c_str(a.email));
        if (!arguments_present(rc, {{&a.email, "email is required"}})) return;
        check_post(rc, AUTH_CLIENT_FIND_USER_BODY_SIZE, {{"u", *a.email}},
                   {kAaa + "/api/AAA/FindUser"});
    } else if (op == "update password") {
        std::int32_t rc =
            auth_update_password(c_str(a.email), c_str(a.password), c_str(a.passcode));
        if (!arguments_present(rc, {{&a.email, "email is required"},
                                    {&a.password, "password is required"},
                                    {&a.passcode, "passcode is required"}}))
            return;
        check_post(rc, AUTH_CLIENT_CREDENTIALS_BODY_SIZE,
                   {{"u", *a.email}, {"p", *a.password}, {"c", *a.passcode}},
                   {kAaa + "/api/AAA/UpdatePassword"});
    } else if (op == "send passcode") {
        std::int32_t rc = auth_send_passcode(c_str(a.email));
        if (!arguments_present(rc, {{&a.email, "email is required"}})) return;
        check_get(rc, kAaa + "/api/AAA/SentPassCode?username=", {{"username", *a.email}});
    } else {
        std::int32_t rc = auth_check_passcode(c_str(a.email), c_str(a.passcode));
        if (!arguments_present(
                rc, {{&a.email, "email is required"}, {&a.passcode, "passcode is required"}}))
            return;
        check_get(rc, kAaa + "/api/AAA/CheckPassCode?username=",
                  {{"username", *a.email}, {"passcode", *a.passcode}});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::string> parts = fuzz::split_at_nul(fuzz::bytes(data, size));
    auto part = [&](std::size_t i) -> std::optional<std::string> {
        return i < parts.size() ? std::optional<std::string>(parts[i]) : std::nullopt;
    };
    Arguments args{part(0), part(1), part(2)};
    auth_set_io(&kRecording);
    for (const char *op :
         {"login", "register", "find user", "update password", "send passcode", "check passcode"})
        run(op, args);
    auth_set_io(nullptr);
    auth_cleanup();
    return 0;
}
