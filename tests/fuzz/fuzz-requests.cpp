// Requests built from outside texts: an e-mail address, a password and a
// passcode (the input's NUL-separated first three parts; a missing part is
// NULL) go through every operation against a backend that records what it
// is handed and answers 200 "{}". Properties:
// - a NULL or empty argument fails with its message and sends nothing;
// - a request that does not fit fails with "request too long" and sends
//   nothing, and one that fits goes out whole;
// - a JSON body reads back (as JSON, when its values hold no control bytes)
//   to exactly the members given, in order;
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

bool has_control_byte(const Members &members) {
    for (const auto &m : members)
        for (unsigned char c : m.second)
            if (c < 0x20) return true;
    return false;
}

// The length of the whole, uncut body for `members`.
std::size_t whole_body_length(const Members &members) {
    std::size_t length = 2 + (members.size() - 1);  // braces, commas
    for (const auto &[key, value] : members) {
        length += key.size() + 5;  // "k":"  and the closing quote
        for (char c : value) length += (c == '"' || c == '\\') ? 2 : 1;
    }
    return length;
}

// Reads a flat object of string members byte by byte: a backslash takes the
// next byte literally, every other byte stands for itself. Works whatever
// the values hold, control bytes included.
std::optional<Members> read_flat_object(std::string_view body) {
    Members members;
    std::size_t i = 0;
    auto take = [&](char c) { return i < body.size() && body[i] == c ? (++i, true) : false; };
    auto string = [&]() -> std::optional<std::string> {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (i < body.size() && body[i] != '"') {
            if (body[i] == '\\' && ++i == body.size()) return std::nullopt;
            out += body[i++];
        }
        if (!take('"')) return std::nullopt;
        return out;
    };
    if (!take('{')) return std::nullopt;
    do {
        auto key = string();
        if (!key || !take(':')) return std::nullopt;
        auto value = string();
        if (!value) return std::nullopt;
        members.emplace_back(*key, *value);
    } while (take(','));
    if (!take('}') || i != body.size()) return std::nullopt;
    return members;
}

struct DocFree {
    void operator()(yyjson_doc *doc) const { yyjson_doc_free(doc); }
};

// The body as a JSON reader sees it (bytes that are not UTF-8 let through).
std::optional<Members> read_json_object(std::string_view body) {
    std::unique_ptr<yyjson_doc, DocFree> doc(
        yyjson_read(body.data(), body.size(), YYJSON_READ_ALLOW_INVALID_UNICODE));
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

const char *c_str(const std::optional<std::string> &text) {
    return text ? text->c_str() : nullptr;
}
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
    FUZZ_CHECK(read_flat_object(r.body) == members);
    if (!has_control_byte(members)) FUZZ_CHECK(read_json_object(r.body) == members);
}

// A POST operation that sends one body to each of `urls` in turn (a
// registration is followed by a login when its answer opens no session).
void check_post(std::int32_t rc, std::size_t capacity, const Members &members,
                const std::vector<std::string> &urls) {
    std::size_t length = whole_body_length(members);
    // A body that fills the buffer to its last byte goes out only when its
    // last value ends in an escaped byte: the builder keeps room for an
    // escape before every byte it copies.
    char last = members.back().second.back();
    bool fills_buffer = length + 1 == capacity && last != '"' && last != '\\';
    if (length + 1 > capacity || fills_buffer) {
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(std::string_view(auth_last_error()) == "request too long");
        FUZZ_CHECK(g_requests.empty());
        return;
    }
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(g_requests.size() == urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) check_json_request(g_requests[i], urls[i], members);
}

void check_get(std::int32_t rc, std::string_view prefix,
               const std::vector<std::pair<std::string, std::string>> &query) {
    std::size_t length = prefix.size();
    for (std::size_t i = 0; i < query.size(); ++i) {
        length += (i == 0 ? 0 : query[i].first.size() + 2);
        for (unsigned char c : query[i].second) length += is_unreserved(c) ? 1 : 3;
    }
    if (length > 2047) {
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
        if (!arguments_present(rc, {{&a.email, "email is required"},
                                    {&a.password, "password is required"}}))
            return;
        std::vector<std::string> urls{kAccount + "/api/User/LogIn"};
        if (op == "register") urls.insert(urls.begin(), kAccount + "/api/User/Register");
        check_post(rc, 1024, {{"u", *a.email}, {"p", *a.password}}, urls);
    } else if (op == "find user") {
        std::int32_t rc = auth_find_user(c_str(a.email));
        if (!arguments_present(rc, {{&a.email, "email is required"}})) return;
        check_post(rc, 512, {{"u", *a.email}}, {kAaa + "/api/AAA/FindUser"});
    } else if (op == "update password") {
        std::int32_t rc =
            auth_update_password(c_str(a.email), c_str(a.password), c_str(a.passcode));
        if (!arguments_present(rc, {{&a.email, "email is required"},
                                    {&a.password, "password is required"},
                                    {&a.passcode, "passcode is required"}}))
            return;
        check_post(rc, 1024, {{"u", *a.email}, {"p", *a.password}, {"c", *a.passcode}},
                   {kAaa + "/api/AAA/UpdatePassword"});
    } else if (op == "send passcode") {
        std::int32_t rc = auth_send_passcode(c_str(a.email));
        if (!arguments_present(rc, {{&a.email, "email is required"}})) return;
        check_get(rc, kAaa + "/api/AAA/SentPassCode?username=", {{"username", *a.email}});
    } else {
        std::int32_t rc = auth_check_passcode(c_str(a.email), c_str(a.passcode));
        if (!arguments_present(rc, {{&a.email, "email is required"},
                                    {&a.passcode, "passcode is required"}}))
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
    for (const char *op : {"login", "register", "find user", "update password", "send passcode",
                           "check passcode"})
        run(op, args);
    auth_set_io(nullptr);
    auth_cleanup();
    return 0;
}
