// A login written by hand with libcurl and yyjson, the way a host would write
// it without the library, with the built-in backend's options: a new handle
// per request, the JSON content type, 30 seconds in all, redirects followed
// from https to https only.
#pragma once

#include <string>

namespace bench {

// Posts the credentials to `url`; true on a 200 whose JSON answer holds a
// string "token", which then goes into `token`.
bool handwritten_login(const std::string &url, const std::string &email,
                       const std::string &password, std::string &token);

}  // namespace bench
