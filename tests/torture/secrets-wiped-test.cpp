// SPDX-License-Identifier: MIT
// After a login, a password update and a passcode check with distinctive
// secrets, and auth_cleanup(), no piece of the password, the passcode or the
// token is left in the memory the library answers for: its session buffers,
// the stack its calls ran on, and the heap blocks it freed itself. What the
// libraries below it (libcurl, OpenSSL, yyjson) keep or free is counted and
// printed, not judged: the library cannot reach it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth-client.h"
#include "failing-malloc.h"
#include "memory-backend.h"
#include "secret-check.h"
#include "session.h"
#include "standin.h"

namespace {

constexpr char kToken[] = "Tq3&tokenWv8Hs";
constexpr std::string_view kMarkers[] = {test::kPassword, test::kPasscode, kToken};
constexpr const char *kMarkerNames[] = {"password", "passcode", "token"};
constexpr std::size_t kPiece = 6;

// The index of the first marker of which `bytes` holds a six-byte run, or -1.
int marker_in(const char *bytes, std::size_t size) {
    for (std::size_t m = 0; m < std::size(kMarkers); ++m)
        for (std::size_t i = 0; i + kPiece <= kMarkers[m].size(); ++i)
            if (memmem(bytes, size, kMarkers[m].data() + i, kPiece) != nullptr)
                return static_cast<int>(m);
    return -1;
}

// How many separate runs of marker pieces `bytes` holds (a whole copy of a
// marker is one run).
int count_runs(const char *bytes, std::size_t size) {
    std::vector<bool> covered(size);
    for (std::string_view marker : kMarkers) {
        for (std::size_t i = 0; i + kPiece <= marker.size(); ++i) {
            for (std::size_t from = 0; from + kPiece <= size;) {
                auto *at = static_cast<const char *>(
                    memmem(bytes + from, size - from, marker.data() + i, kPiece));
                if (at == nullptr) break;
                std::size_t pos = at - bytes;
                for (std::size_t k = 0; k < kPiece; ++k) covered[pos + k] = true;
                from = pos + 1;
            }
        }
    }
    int runs = 0;
    for (std::size_t i = 0; i < size; ++i) runs += covered[i] && (i == 0 || !covered[i - 1]);
    return runs;
}

// Freed blocks that held a piece of a marker, by the address that allocated
// them; filled inside free(), so a fixed array.
constexpr int kMaxSightings = 4096;
struct Sighting {
    const void *allocated_from;
    int marker;
} g_sightings[kMaxSightings];
std::atomic<int> g_sighted{0};

void note_freed_block(const void *block, std::size_t size, const void *allocated_from) {
    int marker = marker_in(static_cast<const char *>(block), size);
    if (marker < 0) return;
    int i = g_sighted++;
    if (i < kMaxSightings) g_sightings[i] = {allocated_from, marker};
}

// The file an address lies in: "library" for this program, which holds
// the library's code, otherwise the shared object's name.
std::string origin(const void *address) {
    if (address == nullptr) return "(allocated before the calls)";
    Dl_info self{}, info{};
    dladdr(reinterpret_cast<void *>(&auth_login), &self);
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "unknown";
    if (info.dli_fbase == self.dli_fbase) return "library";
    std::string_view name = info.dli_fname;
    return std::string(name.substr(name.rfind('/') + 1));
}

// What the calls left behind.
struct Leftovers {
    int freed_by_library = 0;
    // Freed blocks holding a marker, by origin and marker, for the figures.
    std::map<std::pair<std::string, std::string>, int> freed_blocks;
    int stack_runs = 0;
    int session_runs = 0;
};

// Runs `calls` on a thread of its own whose stack is a fresh mapping, and
// watches every block freed meanwhile; then wipes the session with
// auth_cleanup() and looks at what remains.
Leftovers run_and_look(void (*calls)()) {
    constexpr std::size_t kStackSize = 8 << 20;
    void *stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    EXPECT_NE(stack, MAP_FAILED);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackSize);
    pthread_t thread;
    g_sighted = 0;
    // Binds memmem now: binding it lazily inside free() would spill registers
    // that hold the freed bytes onto the stack.
    EXPECT_EQ(marker_in(kToken, sizeof kToken), 2);
    torture::watch_frees(note_freed_block);
    static void (*g_calls)() = nullptr;
    g_calls = calls;
    EXPECT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *) -> void * {
                      g_calls();
                      auth_cleanup();
                      return nullptr;
                  },
                  nullptr),
              0);
    pthread_join(thread, nullptr);
    torture::watch_frees(nullptr);
    pthread_attr_destroy(&attr);

    Leftovers left;
    for (int i = 0; i < std::min<int>(g_sighted, kMaxSightings); ++i) {
        std::string where = origin(g_sightings[i].allocated_from);
        left.freed_by_library += where == "library";
        ++left.freed_blocks[{where, kMarkerNames[g_sightings[i].marker]}];
    }
    left.stack_runs = count_runs(static_cast<const char *>(stack), kStackSize);
    munmap(stack, kStackSize);
    for (auto [buffer, size] :
         {std::pair<const char *, std::size_t>{auth_client::s_error, sizeof auth_client::s_error},
          {auth_client::s_result, sizeof auth_client::s_result},
          {auth_client::s_token, sizeof auth_client::s_token},
          {auth_client::s_userid, sizeof auth_client::s_userid}})
        left.session_runs += count_runs(buffer, size);
    return left;
}

void report(const char *name, const Leftovers &left) {
    std::printf("[ wiping   ] %s: marker runs left on the stack %d, in the session buffers %d\n",
                name, left.stack_runs, left.session_runs);
    for (const auto &[where_what, blocks] : left.freed_blocks)
        std::printf("[ wiping   ] %s: blocks of %s freed holding the %s: %d\n", name,
                    where_what.first.c_str(), where_what.second.c_str(), blocks);
}

void login_update_check() {
    EXPECT_EQ(auth_login("wipe@h.x", test::kPassword), 0);
    EXPECT_STREQ(auth_get_token(), kToken);
    EXPECT_EQ(auth_update_password("wipe@h.x", test::kPassword, test::kPasscode), 0);
    EXPECT_EQ(auth_check_passcode("wipe@h.x", test::kPasscode), 1);
}

TEST(SecretsWiped, AboveTheTransport) {
    // The backend allocates and copies nothing, so whatever is found was put
    // there by the library: it hands out the answers of login_update_check()
    // in turn.
    test::MemoryBackend backend{
        {200, R"({"token":"Tq3&tokenWv8Hs"})"}, {200, "{}"}, {400, "wrong"}};
    Leftovers left = run_and_look(login_update_check);
    report("in-process backend", left);
    EXPECT_EQ(left.stack_runs, 0);
    EXPECT_EQ(left.session_runs, 0);
    EXPECT_EQ(left.freed_by_library, 0);
}

TEST(SecretsWiped, ThroughTheBuiltInBackend) {
    if (std::getenv("STANDIN_ACCOUNT") == nullptr) {
        GTEST_SKIP() << "needs the stand-in service: run under tests/fixtures/sandbox.sh";
    }
    auth_set_io(nullptr);
    standin::reset();
    // Once before, so that the CA bundle is loaded and libcurl's one-time
    // set-up is done outside the watched calls.
    ASSERT_GE(auth_find_user("warm-up@h.x"), 0) << auth_last_error();
    // The update's answer hides the token behind a NUL byte, where only a
    // wipe of the whole answer block reaches it.
    standin::script(std::string(R"([{"status":200,"body":"{\"token\":\")") + kToken +
                    R"(\"}"},{"status":200,"body":"{}\u0000)" + kToken +
                    R"("},{"status":400,"body":"wrong"}])");
    Leftovers left = run_and_look(login_update_check);
    standin::reset();
    report("built-in backend over https", left);
    EXPECT_EQ(left.session_runs, 0);
    EXPECT_EQ(left.freed_by_library, 0);
}

}  // namespace
