// SPDX-License-Identifier: MIT
// Counts what the library allocates on a login: a counting malloc, free,
// calloc and realloc are interposed over the C library's for the whole
// process (yyjson included), and the memory backend allocates nothing, so
// every allocation seen during auth_login is the library's or yyjson's.
//
//   alloc-count [LOGINS]   (default 1000000)
//
// Prints one JSON object: allocations per login at the first call, the least
// and the most over all calls, those of yyjson_read on the same answer, and
// the peak heap and resident size after 100 and after 10,000 logins.
//
//   alloc-count --https LOGINS EMAIL PASSWORD
//
// logs in over HTTPS through the built-in backend instead (inside the
// sandbox, with the account registered), and prints "name value" lines: the
// allocations of the first login, the least and the most of the others, and
// the resident size and the open file descriptors after 100 logins and
// after all of them.
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auth-client.h"
#include "login-answer.h"
#include "memory-backend.h"
#include "peak-rss.h"

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
}

namespace {

struct Heap {
    std::uint64_t allocations = 0;  // malloc, calloc and realloc calls
    std::size_t live = 0;           // bytes in use, by usable block size
    std::size_t peak = 0;
};
Heap g_heap;

void gained(void *block) {
    if (block != nullptr) {
        g_heap.live += malloc_usable_size(block);
        g_heap.peak = std::max(g_heap.peak, g_heap.live);
    }
}
void lost(void *block) {
    if (block != nullptr) {
        g_heap.live -= malloc_usable_size(block);
    }
}

}  // namespace

// Visible to the shared libraries (the build hides symbols by default), so
// that their calls come here too.
#define INTERPOSED __attribute__((visibility("default")))

extern "C" {

INTERPOSED void *malloc(std::size_t size) {
    ++g_heap.allocations;
    void *block = __libc_malloc(size);
    gained(block);
    return block;
}

INTERPOSED void *calloc(std::size_t count, std::size_t size) {
    ++g_heap.allocations;
    void *block = __libc_calloc(count, size);
    gained(block);
    return block;
}

INTERPOSED void *realloc(void *block, std::size_t size) {
    ++g_heap.allocations;
    lost(block);
    void *moved = __libc_realloc(block, size);
    // A failed realloc keeps the old block.
    gained(moved != nullptr || size == 0 ? moved : block);
    return moved;
}

INTERPOSED void free(void *block) {
    lost(block);
    __libc_free(block);
}

}  // extern "C"

namespace {

std::uint64_t allocations_of_one_login(const char *email = "ada.lovelace@example.com",
                                       const char *password = "correct-horse-7") {
    std::uint64_t before = g_heap.allocations;
    if (auth_login(email, password) != 0 || auth_get_token()[0] == '\0') {
        std::fprintf(stderr, "alloc-count: the login failed: %s\n", auth_last_error());
        std::exit(1);
    }
    return g_heap.allocations - before;
}

// The resident size now, not its peak.
long resident_now_kib() {
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int open_descriptors() {
    int count = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(fds)) count += entry->d_name[0] != '.';
        closedir(fds);
    }
    return count - 1;  // the directory's own
}

int https_soak(long logins, const char *email, const char *password) {
    std::uint64_t first = allocations_of_one_login(email, password);
    std::uint64_t least = UINT64_MAX, most = 0;
    long rss_100 = 0;
    int fds_100 = 0;
    for (long login = 2; login <= logins; ++login) {
        std::uint64_t n = allocations_of_one_login(email, password);
        least = std::min(least, n);
        most = std::max(most, n);
        if (login == 100) {
            rss_100 = resident_now_kib();
            fds_100 = open_descriptors();
        }
    }
    std::printf(
        "https-logins %ld\nhttps-allocations-first %llu\nhttps-allocations-least %llu\n"
        "https-allocations-most %llu\nsoak-rss-kib-100 %ld\nsoak-rss-kib-last %ld\n"
        "soak-fds-100 %d\nsoak-fds-last %d\n",
        logins, static_cast<unsigned long long>(first), static_cast<unsigned long long>(least),
        static_cast<unsigned long long>(most), rss_100, resident_now_kib(), fds_100,
        open_descriptors());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--https") == 0) {
        return https_soak(std::max(std::atol(argv[2]), 100L), argv[3], argv[4]);
    }
    long logins = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (logins < 10000) {
        logins = 10000;  // the peak is compared after 100 and 10,000 logins
    }
    const std::string answer = bench::login_answer(300);
    test::MemoryBackend backend{{200, answer.c_str()}};

    std::uint64_t before = g_heap.allocations;
    yyjson_doc_free(yyjson_read(answer.data(), answer.size(), 0));
    std::uint64_t parse = g_heap.allocations - before;
    if (parse == 0) {
        std::fprintf(stderr, "alloc-count: the malloc counter saw no allocation\n");
        return 1;
    }

    std::uint64_t first = allocations_of_one_login();
    std::uint64_t least = first, most = first;
    std::size_t peak_100 = 0, peak_10000 = 0;
    long rss_100 = 0, rss_10000 = 0;
    for (long call = 2; call <= logins; ++call) {
        std::uint64_t n = allocations_of_one_login();
        least = std::min(least, n);
        most = std::max(most, n);
        if (call == 100) {
            peak_100 = g_heap.peak;
            rss_100 = test::peak_rss_kib();
        } else if (call == 10000) {
            peak_10000 = g_heap.peak;
            rss_10000 = test::peak_rss_kib();
        }
    }
    std::printf(
        "{\"logins\": %ld, \"yyjson_read\": %llu, \"first\": %llu, \"least\": %llu, "
        "\"most\": %llu, \"peak_heap_100\": %zu, \"peak_heap_10000\": %zu, "
        "\"max_rss_kib_100\": %ld, \"max_rss_kib_10000\": %ld}\n",
        logins, static_cast<unsigned long long>(parse), static_cast<unsigned long long>(first),
        static_cast<unsigned long long>(least), static_cast<unsigned long long>(most), peak_100,
        peak_10000, rss_100, rss_10000);
    return 0;
}
