// SPDX-License-Identifier: MIT
// The peak resident size of a host whose one request is answered with a
// large body: run once per answer size, after the stand-in has been told how
// much to send. The built-in backend keeps only what the result buffer can
// show, so the peak should not grow with the answer.
//
//   peak-rss      prints the peak resident size in KiB after one auth_find_user
#include <cstdio>

#include "auth-client.h"
#include "peak-rss.h"

int main() {
    // The status does not matter here (the answer is not the service's),
    // only that the whole answer was read: a failed transfer is reported.
    if (auth_find_user("ada@example.com") < 0 && auth_last_error()[0] != '\0') {
        std::fprintf(stderr, "peak-rss: %s\n", auth_last_error());
        return 1;
    }
    std::printf("%ld\n", test::peak_rss_kib());
    return 0;
}
