// SPDX-License-Identifier: MIT
// The peak resident size of this process so far, as the kernel counts it.
#pragma once

#include <sys/resource.h>

namespace test {

inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace test
