// SPDX-License-Identifier: MIT
#include "answer-framing.h"

#include <openssl/ssl.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "transport-policy.h"

namespace auth_client {

namespace {

constexpr std::string_view kWhitespace = " \t\r\n";

// Parts of `text`, clamped to its end, and whether it starts with a text:
// string_view's substr() may throw, and so may starts_with(), which calls
// it. Without optimisation the throw stays even where it cannot happen, and
// would tie the library to the C++ runtime.
std::string_view first(std::string_view text, std::size_t count) noexcept {
    return {text.data(), count < text.size() ? count : text.size()};
}

std::string_view from(std::string_view text, std::size_t start) noexcept {
    return start < text.size() ? std::string_view(text.data() + start, text.size() - start)
                               : std::string_view();
}

bool starts_with(std::string_view text, std::string_view start) noexcept {
    return first(text, start.size()) == start;
}

std::string_view trimmed(std::string_view text) noexcept {
    std::size_t start = text.find_first_not_of(kWhitespace);
    if (start == std::string_view::npos) {
        return {};
    }
    return first(from(text, start), text.find_last_not_of(kWhitespace) - start + 1);
}

// Header names and codings compare as ASCII: strncasecmp() follows the
// host's locale, and in a Turkish one "I" does not match "i".
bool same_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The value of `line` when it is a header field named `name`.
std::optional<std::string_view> field_value(std::string_view line, std::string_view name) noexcept {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        !same_ignoring_case(first(line, name.size()), name)) {
        return std::nullopt;
    }
    return from(line, name.size() + 1);
}

// A status line starts an answer: a redirect's next one, or the final
// answer after an interim 1xx one.
void begin_answer(AnswerFraming &framing, std::string_view line) noexcept {
    framing.in_headers = true;
    framing.has_length = false;
    framing.length = 0;
    framing.chunked = false;
    // A close_notify only vouches for the connection it ended.
    framing.close_notified = false;
    framing.status = 0;
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
        const char *code = line.data() + space + 1;
        std::from_chars(code, code + 3, framing.status);
    }
}

// Notes each figure of a Content-Length list ("12" or "12, 12"); false when
// one differs from a figure this answer gave before. What is not a figure
// is libcurl's to judge.
bool note_lengths(AnswerFraming &framing, std::string_view list) noexcept {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view element = trimmed(first(list, comma));
        list = comma == std::string_view::npos ? std::string_view() : from(list, comma + 1);
        std::uint64_t value = 0;
        const char *end = element.data() + element.size();
        auto parsed = std::from_chars(element.data(), end, value);
        if (element.empty() || parsed.ec != std::errc() || parsed.ptr != end) {
            continue;
        }
        if (framing.has_length && framing.length != value) {
            return false;
        }
        framing.has_length = true;
        framing.length = value;
    }
    return true;
}

// Whether the last transfer coding of a Transfer-Encoding list is chunked.
bool ends_chunked(std::string_view list) noexcept {
    std::size_t comma = list.rfind(',');
    return same_ignoring_case(
        trimmed(comma == std::string_view::npos ? list : from(list, comma + 1)), "chunked");
}

int framing_index() noexcept {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL's information callback: notes a close_notify alert from the peer.
void on_tls_event(const SSL *ssl, int where, int value) {
    if ((where & SSL_CB_ALERT) == 0 || (where & SSL_CB_READ) == 0) {
        return;
    }
    auto *framing =
        static_cast<AnswerFraming *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), framing_index()));
    if (framing != nullptr && std::strcmp(SSL_alert_desc_string(value), "CN") == 0) {
        framing->close_notified = true;
    }
}

}  // namespace

std::size_t curl_header_cb(char *bytes, std::size_t size, std::size_t count, void *data) noexcept {
    auto &framing = *static_cast<AnswerFraming *>(data);
    std::size_t n = 0;
    if (__builtin_mul_overflow(size, count, &n) ||
        __builtin_add_overflow(framing.header_bytes, n, &framing.header_bytes) ||
        framing.header_bytes > kAnswerHeadersLimit) {
        framing.fault = FramingFault::headers_too_long;
        return 0;
    }
    std::string_view line(bytes, n);
    if (!framing.in_headers) {
        // After a header section: a trailer, or the status line of the
        // next answer.
        if (starts_with(line, "HTTP/")) {
            begin_answer(framing, line);
        }
        return n;
    }
    if (trimmed(line).empty()) {
        framing.in_headers = false;
    } else if (auto lengths = field_value(line, "Content-Length")) {
        if (!note_lengths(framing, *lengths)) {
            framing.fault = FramingFault::conflicting_lengths;
            return 0;
        }
    } else if (auto codings = field_value(line, "Transfer-Encoding")) {
        framing.chunked = ends_chunked(*codings);
    }
    return n;
}

FramingFault completed_fault(const AnswerFraming &framing) noexcept {
    if (framing.fault != FramingFault::none) {
        return framing.fault;
    }
    long status = framing.status;
    bool bodiless = (status >= 100 && status < 200) || status == 204 || status == 304;
    bool ends_with_connection = !bodiless && !framing.has_length && !framing.chunked;
    if (ends_with_connection && !(framing.close_watched && framing.close_notified)) {
        return FramingFault::cut_at_close;
    }
    return FramingFault::none;
}

const char *framing_message(FramingFault fault) noexcept {
    switch (fault) {
    case FramingFault::headers_too_long: return "answer headers too long";
    case FramingFault::conflicting_lengths: return "answer has conflicting Content-Length values";
    case FramingFault::cut_at_close:
        return "answer cut short: its connection ended without TLS close_notify";
    case FramingFault::none: break;
    }
    return "";
}

void watch_close_notify(void *ssl_ctx, AnswerFraming *framing) noexcept {
    auto *context = static_cast<SSL_CTX *>(ssl_ctx);
    int index = framing_index();
    if (index < 0 || SSL_CTX_set_ex_data(context, index, framing) != 1) {
        return;
    }
    SSL_CTX_set_info_callback(context, on_tls_event);
    framing->close_watched = true;
}

}  // namespace auth_client
