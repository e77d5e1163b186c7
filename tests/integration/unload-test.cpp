// SPDX-License-Identifier: MIT
// The shared library loaded, used over HTTPS and unloaded again and again, as
// a plugin host would: each round parses the CA store and makes the share of
// DNS answers and TLS sessions afresh, and unloading releases both, so the
// heap in use stays the same from round to round (and, under valgrind, no
// byte is left in use at exit).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standin.h"

namespace {

using Login = std::int32_t (*)(const char *, const char *);

// One round: load, log in, unload. Returns the bytes in use afterwards.
std::size_t load_log_in_unload() {
    void *library = dlopen(AUTH_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << dlerror();
        return 0;
    }
    auto login = reinterpret_cast<Login>(dlsym(library, "auth_login"));
    standin::script(R"([{"body":"{\"token\":\"t\"}"}])");
    EXPECT_EQ(login("ada@example.com", "pw"), 0);
    EXPECT_EQ(dlclose(library), 0);
    // Unloaded, so a later round starts from nothing of this one.
    EXPECT_EQ(dlopen(AUTH_CLIENT_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
    return mallinfo2().uordblks;
}

TEST(Unload, LeavesNothingBehind) {
    standin::reset();
    std::vector<std::size_t> in_use;
    for (int round = 0; round < 10; ++round) {
        in_use.push_back(load_log_in_unload());
    }
    // The first rounds also set up libcurl and OpenSSL, which stay loaded.
    // After that the C library's own bookkeeping moves by some bytes a round;
    // a CA store left behind would be about 800 KB (the run under valgrind
    // sees smaller leftovers, such as a share, as well).
    EXPECT_LT(in_use.back() - in_use[2], 8u * 1024);
}

}  // namespace
