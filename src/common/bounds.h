// SPDX-License-Identifier: MIT
// Every size and limit of the library, named once.
#pragma once

#include <cstddef>

namespace auth_client {

// The session buffers, terminator included: a longer text keeps its first
// size - 1 bytes.
inline constexpr std::size_t kErrorSize = 1024;
inline constexpr std::size_t kResultSize = 65536;
inline constexpr std::size_t kTokenSize = 4096;
inline constexpr std::size_t kUserIdSize = 256;

// The request buffers: the JSON body of a login, a registration or a
// password update; the body of a find-user request; a GET URL with its query.
inline constexpr std::size_t kCredentialsBodySize = 1024;
inline constexpr std::size_t kFindUserBodySize = 512;
inline constexpr std::size_t kUrlSize = 2048;

// The built-in backend keeps at most this many bytes of an answer, as much
// as the result buffer can show, and gives each request this long in all.
inline constexpr std::size_t kKeptBodyLimit = kResultSize - 1;
inline constexpr long kTimeoutSeconds = 30;
// The block an answer is first kept in; it doubles as the answer grows, up
// to kKeptBodyLimit + 1 bytes. Most answers (a token, a status) fit in it.
inline constexpr std::size_t kFirstAnswerBlock = 1024;
// Redirects one request follows at most: libcurl's own default from 8.3 on
// (7.88 follows a loop without end).
inline constexpr long kMaxRedirects = 30;
// How long the built-in backend reuses a host name's addresses for later
// requests: libcurl's own default, named here because the answers are
// reused by every request of the process.
inline constexpr long kDnsCacheSeconds = 60;

// The length criterion of the password checks, in bytes.
inline constexpr std::size_t kMinPasswordLength = 6;

}  // namespace auth_client
