// Speed of the library's own work, with the network taken out: a login through
// a backend that answers at once, and the encoders and checks on their own.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "auth-client.h"
#include "json-body.h"
#include "recovery.h"

namespace {

const char kAnswer[] =
    R"({"token":"4f9c2a7e1b0d4c8fa3e6b5d2c1f0e9a8","userId":"u-1024","expires":3600,)"
    R"("profile":{"name":"Ada","roles":["user","beta"]}})";

std::int32_t answer_get(void *, const char *, char **body, std::int64_t *status, char **) {
    *body = const_cast<char *>(kAnswer);
    *status = 200;
    return 0;
}
std::int32_t answer_post(void *, const char *, const char *, const char *, char **body,
                         std::int64_t *status, char **) {
    *body = const_cast<char *>(kAnswer);
    *status = 200;
    return 0;
}
void keep(void *, char *) {}
const auth_io kInstant = {nullptr, answer_get, answer_post, keep};

void BM_LoginThroughInstantBackend(benchmark::State &state) {
    auth_set_io(&kInstant);
    for (auto _ : state) {
        benchmark::DoNotOptimize(auth_login("ada.lovelace@example.com", "correct-horse-7"));
    }
    auth_set_io(nullptr);
}
BENCHMARK(BM_LoginThroughInstantBackend);

void BM_CheckPasscodeThroughInstantBackend(benchmark::State &state) {
    auth_set_io(&kInstant);
    for (auto _ : state) {
        benchmark::DoNotOptimize(auth_check_passcode("ada+test@example.com", "123 456"));
    }
    auth_set_io(nullptr);
}
BENCHMARK(BM_CheckPasscodeThroughInstantBackend);

void BM_BuildJson(benchmark::State &state) {
    std::string password(static_cast<std::size_t>(state.range(0)), 'p');
    char body[1024];
    for (auto _ : state) {
        auth_client::build_json(body, sizeof body,
                                {"u", "ada.lovelace@example.com", "p", password.c_str()});
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildJson)->Arg(16)->Arg(300);

void BM_UrlEncode(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(auth_client::url_encode("ada+test@example.com").get());
    }
}
BENCHMARK(BM_UrlEncode);

void BM_LocalChecks(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(auth_password_strength("Correct-Horse-7"));
        benchmark::DoNotOptimize(auth_password_validate("Correct-Horse-7"));
        benchmark::DoNotOptimize(auth_check_email("ada.lovelace@example.com"));
    }
}
BENCHMARK(BM_LocalChecks);

}  // namespace

BENCHMARK_MAIN();
