// SPDX-License-Identifier: MIT
// The certificate blocks of a CA bundle in the form the tools that write
// bundles give it, decoded without OpenSSL's PEM reader (whose line reading
// and base64 decoding cost a third of checking a certificate).
#pragma once

#include <cstddef>

namespace auth_client {

enum class PemBlock {
    kCertificate,  // a certificate block, decoded
    kEnd,          // the end of the text
    kUnusual,      // the text leaves the form: OpenSSL's reader is to read it
};

// Walks a text of "-----BEGIN CERTIFICATE-----" blocks of base64 lines of 64
// characters (the last one shorter), with LF line ends, between lines that
// start with no dash and are short enough for OpenSSL's reader to see whole.
// On such a text OpenSSL's reader finds exactly these blocks, with exactly
// these bytes; on anything else (a header, another block type, CR, a stray
// dash line, base64 that is not canonical, a truncated block) the walk stops
// with kUnusual, whatever OpenSSL would make of it.
class PemCertificates {
public:
    // Decodes in place: `text` is overwritten.
    PemCertificates(char *text, std::size_t size) noexcept : next_(text), end_(text + size) {}

    // The next block: for kCertificate, `der` and `length` give its bytes
    // (inside the text, valid while it is).
    PemBlock next(const unsigned char *&der, std::size_t &length) noexcept;

private:
    bool take_line(char *&line, std::size_t &length) noexcept;
    PemBlock decode_block(const unsigned char *&der, std::size_t &length) noexcept;

    char *next_;
    char *end_;
    bool unusual_ = false;
};

}  // namespace auth_client
