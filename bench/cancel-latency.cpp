// SPDX-License-Identifier: MIT
// The time from auth_cancel() to the cancelled call's return, in each phase
// of a request (tests/support/stalled-phases.h), inside tests/fixtures/sandbox.sh:
//
//   cancel-latency RUNS
//
// Prints "cancel-runs RUNS", then "cancel-PHASE MEDIAN-SECONDS MAX-SECONDS"
// over RUNS cancels from another thread; exits 1 when a call was not
// cancelled.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "auth-client.h"
#include "stalled-phases.h"
#include "standin.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cancel-latency RUNS\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    // The name server mounts its resolver configuration while the process
    // is still single-threaded.
    std::vector<std::unique_ptr<test::StalledPhase>> phases;
    phases.push_back(test::kStalledPhases[0].make());
    // The first request of a process reads the CA bundle: untimed.
    standin::script(R"([{"body":"{\"token\":\"t\"}"}])");
    if (auth_login("bench@example.com", "pw") != 0) {
        std::fprintf(stderr, "cancel-latency: the warm login failed: %s\n", auth_last_error());
        return 1;
    }
    std::printf("cancel-runs %d\n", runs);
    for (const test::PhaseMaker &maker : test::kStalledPhases) {
        std::unique_ptr<test::StalledPhase> phase =
            phases.empty() ? maker.make() : std::move(phases.back());
        phases.clear();
        std::vector<double> seconds;
        for (int i = 0; i < runs; ++i) {
            test::Cancelled outcome = test::cancel_in(*phase, auth_cancel);
            if (outcome.code != -1 || outcome.cancel != 1 ||
                auth_last_error_kind() != AUTH_CLIENT_KIND_CANCELLED) {
                std::fprintf(stderr, "cancel-latency: %s: not cancelled (%d, %s)\n", maker.name,
                             outcome.code, auth_last_error());
                return 1;
            }
            seconds.push_back(std::chrono::duration<double>(outcome.after_cancel).count());
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("cancel-%s %.6f %.6f\n", maker.name, seconds[(seconds.size() - 1) / 2],
                    seconds.back());
    }
    return 0;
}
