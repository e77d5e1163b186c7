// SPDX-License-Identifier: MIT
// auth_cancel() with the built-in backend: a call that waits in any phase of
// its request (tests/support/stalled-phases.h) ends long before its time
// limit, cancelled, whether auth_cancel() runs on another thread or in a
// signal handler on the call's own; the next call works as usual, and a
// child after fork() sees no call of its parent's.
//
// Resolving mounts a resolver configuration for the rest of its process, so
// it runs in a process of its own (tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "auth-client.h"
#include "integration-test.h"
#include "stalled-phases.h"
#include "standin.h"

namespace {

using std::chrono::seconds;

// Far above what a cancel takes, far below the time limit.
constexpr seconds kWellBeforeTheLimit{AUTH_CLIENT_TIMEOUT_SECONDS / 2};

// The call that comes next logs in as usual.
void expect_next_login_works() {
    standin::reset();
    standin::script(R"([{"body":"{\"token\":\"next\"}"}])");
    EXPECT_EQ(auth_login("ada@example.com", "pw"), 0) << auth_last_error();
    EXPECT_STREQ(auth_get_token(), "next");
    EXPECT_EQ(auth_last_error_kind(), AUTH_CLIENT_KIND_NONE);
}

void expect_cancelled(const test::Cancelled &outcome) {
    EXPECT_EQ(outcome.cancel, 1) << "no call was running at the cancel";
    EXPECT_EQ(outcome.code, -1);
    EXPECT_EQ(auth_last_error_kind(), AUTH_CLIENT_KIND_CANCELLED) << auth_last_error();
    EXPECT_STREQ(auth_last_error(), "cancelled");
    EXPECT_STREQ(auth_get_token(), "");
    EXPECT_STREQ(auth_result(), "");
    EXPECT_EQ(auth_last_http_status(), -1);
    // Kind CANCELLED shows that the cancel, not the time limit, ended it; the
    // clock only catches a call that went on long after the cancel.
    EXPECT_LT(outcome.after_cancel, kWellBeforeTheLimit);
}

// The signal handler's auth_cancel() result, -1 until it ran.
std::atomic<std::int32_t> s_handler_cancel{-1};
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
void cancel_from_handler(int) { s_handler_cancel = auth_cancel(); }

class CancelInPhase : public test::IntegrationTest,
                      public testing::WithParamInterface<test::PhaseMaker> {};

TEST_P(CancelInPhase, EndsTheCallAndTheNextOneWorks) {
    auto phase = GetParam().make();
    for (bool from_a_signal_handler : {false, true}) {
        SCOPED_TRACE(from_a_signal_handler ? "from a signal handler" : "from another thread");
        pthread_t caller = pthread_self();
        struct sigaction action = {};
        struct sigaction previous = {};
        action.sa_handler = cancel_from_handler;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
        test::Cancelled outcome = test::cancel_in(*phase, [&]() -> std::int32_t {
            if (!from_a_signal_handler) return auth_cancel();
            // On the call's own thread, interrupting it wherever it is.
            s_handler_cancel = -1;
            pthread_kill(caller, SIGUSR1);
            while (s_handler_cancel == -1) std::this_thread::yield();
            return s_handler_cancel;
        });
        sigaction(SIGUSR1, &previous, nullptr);
        expect_cancelled(outcome);
    }
    phase.reset();
    expect_next_login_works();
}

std::string phase_name(const testing::TestParamInfo<test::PhaseMaker> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Phases, CancelInPhase, testing::ValuesIn(test::kStalledPhases),
                         phase_name);

class Cancel : public test::IntegrationTest {};

TEST_F(Cancel, WithoutACallDoesNothing) {
    EXPECT_EQ(auth_cancel(), 0);
    expect_next_login_works();
}

// Cancels from another thread that race the calls' ends, at every moment of
// them: each either ends its call or finds none, every call reports what it
// came to, and a call is cancelled only when a cancel said it would be.
TEST_F(Cancel, RacingTheCallsEndLeavesEveryCallWhole) {
    std::atomic<bool> done{false};
    std::atomic<int> cancels{0};
    std::thread canceller([&] {
        for (int i = 0; !done; ++i) {
            cancels += auth_cancel();
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 50)));
        }
    });
    int cancelled = 0, logged_in = 0;
    for (int i = 0; i < 40; ++i) {
        standin::script(R"([{"body":"{\"token\":\"t\"}"}])");
        std::int32_t code = auth_login("ada@example.com", "pw");
        if (code == 0) {
            EXPECT_EQ(auth_last_error_kind(), AUTH_CLIENT_KIND_NONE);
            EXPECT_STREQ(auth_get_token(), "t");
            ++logged_in;
        } else {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(auth_last_error_kind(), AUTH_CLIENT_KIND_CANCELLED) << auth_last_error();
            EXPECT_STREQ(auth_get_token(), "");
            ++cancelled;
        }
    }
    done = true;
    canceller.join();
    EXPECT_LE(cancelled, cancels.load());
    EXPECT_EQ(cancelled > 0, cancels.load() > 0);
    EXPECT_EQ(cancelled + logged_in, 40);
    expect_next_login_works();
}

// A child forked while its parent's call waits has a copy saying a call
// runs: its auth_cancel() finds no call of its own and touches nothing of
// the parent's, and its own calls work.
TEST_F(Cancel, ChildAfterForkSeesNoCallOfItsParent) {
    test::Answer waiting(false);
    test::Cancelled outcome = test::cancel_in(waiting, [] {
        pid_t child = fork();
        if (child == 0) {
            bool sound = auth_cancel() == 0;
            standin::script(R"([{"body":"{\"token\":\"child\"}"}])");
            sound = sound && auth_login("ada@example.com", "pw") == 0 &&
                    std::strcmp(auth_get_token(), "child") == 0;
            _exit(sound ? 0 : 1);
        }
        int status = 1;
        bool child_sound = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                           WEXITSTATUS(status) == 0;
        EXPECT_TRUE(child_sound) << "the child's cancel or login went wrong";
        // The parent's call still waits: the child woke nothing of it.
        return auth_cancel();
    });
    expect_cancelled(outcome);
    expect_next_login_works();
}

}  // namespace
