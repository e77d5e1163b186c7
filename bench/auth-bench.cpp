// SPDX-License-Identifier: MIT
// Speed of the library's own work, with the network taken out: every
// operation runs against a backend that answers from memory. Beside each
// operation runs its floor, the least work the same bytes need (reading the
// answer with yyjson alone, copying the bytes), so that scripts/bench.sh can
// report each figure as a ratio measured in the same run.
#include <benchmark/benchmark.h>
#include <yyjson.h>

#include <cstring>
#include <string>
#include <vector>

#include "auth-client.h"
#include "encoders.h"
#include "login-answer.h"
#include "memory-backend.h"

namespace {

constexpr char kEmail[] = "ada.lovelace@example.com";
constexpr char kPassword[] = "correct-horse-7";
constexpr std::size_t kLoginAnswerSize = 300;

// The floor of reading one answer: what yyjson needs to read it and free it,
// plus one copy of its bytes.
void read_and_copy(const std::string &text, char *copy) {
    std::memcpy(copy, text.data(), text.size());
    benchmark::DoNotOptimize(copy);
    yyjson_doc *doc = yyjson_read(text.data(), text.size(), 0);
    benchmark::DoNotOptimize(doc);
    yyjson_doc_free(doc);
}

// --- Login and registration ------------------------------------------------

// Logs in (or registers) through the installed memory backend until the
// state stops.
template <std::int32_t (*Operation)(const char *, const char *)>
void run_account_operation(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Operation(kEmail, kPassword));
    }
    if (auth_get_token()[0] == '\0') {
        state.SkipWithError("the login found no token");
    }
}

std::int32_t login(const char *email, const char *password) { return auth_login(email, password); }
std::int32_t register_account(const char *email, const char *password) {
    return auth_register(email, password);
}

void BM_Login(benchmark::State &state) {
    const std::string answer = bench::login_answer(kLoginAnswerSize);
    test::MemoryBackend backend{{200, answer.c_str()}};
    run_account_operation<login>(state);
}
BENCHMARK(BM_Login);

void BM_LoginFloor(benchmark::State &state) {
    const std::string answer = bench::login_answer(kLoginAnswerSize);
    std::vector<char> copy(answer.size());
    for (auto _ : state) {
        read_and_copy(answer, copy.data());
    }
}
BENCHMARK(BM_LoginFloor);

// What a login does besides reading its answer: building its request body.
void BM_LoginBody(benchmark::State &state) {
    char body[1024];
    for (auto _ : state) {
        auth_client::build_json(body, sizeof body, {"u", kEmail, "p", kPassword});
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_LoginBody);

// A registration whose answer opens no session, so the login follows.
constexpr char kRegistrationAnswer[] = R"({"userId":"u-1024"})";

void BM_RegisterWithFallbackLogin(benchmark::State &state) {
    // Each registration's two requests: the registration, then the login.
    const std::string answer = bench::login_answer(kLoginAnswerSize);
    test::MemoryBackend backend{{200, kRegistrationAnswer}, {200, answer.c_str()}};
    run_account_operation<register_account>(state);
}
BENCHMARK(BM_RegisterWithFallbackLogin);

void BM_RegisterWithFallbackLoginFloor(benchmark::State &state) {
    const std::string registration = kRegistrationAnswer;
    const std::string answer = bench::login_answer(kLoginAnswerSize);
    std::vector<char> copy(answer.size());
    for (auto _ : state) {
        read_and_copy(registration, copy.data());
        read_and_copy(answer, copy.data());
    }
}
BENCHMARK(BM_RegisterWithFallbackLoginFloor);

// --- Reading a login answer the host fetched itself, by size -----------------

void answer_sizes(benchmark::internal::Benchmark *b) {
    for (std::int64_t size : {256, 1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20}) {
        b->Arg(size);
    }
}

void BM_ParseLoginResponse(benchmark::State &state) {
    const std::string answer = bench::login_answer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(auth_parse_login_response(answer.c_str()));
    }
    if (auth_get_token()[0] == '\0') {
        state.SkipWithError("the answer was not read");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseLoginResponse)->Apply(answer_sizes);

void BM_YyjsonRead(benchmark::State &state) {
    const std::string answer = bench::login_answer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        yyjson_doc *doc = yyjson_read(answer.data(), answer.size(), 0);
        benchmark::DoNotOptimize(doc);
        yyjson_doc_free(doc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_YyjsonRead)->Apply(answer_sizes);

// A copy whose destination lies half a page from its source, modulo the
// page: on some processors glibc's large copies run ten times slower when the
// destination lies just above the source modulo 4 KiB, and a floor must be
// the fast case, not an accident of where two blocks were allocated.
char *half_a_page_away(std::vector<char> &room, const char *from) {
    constexpr std::uintptr_t kPage = 4096;
    auto at = reinterpret_cast<std::uintptr_t>(room.data());
    auto want = (reinterpret_cast<std::uintptr_t>(from) + kPage / 2) % kPage;
    return room.data() + (want + kPage - at % kPage) % kPage;
}

void BM_Memcpy(benchmark::State &state) {
    auto size = static_cast<std::size_t>(state.range(0));
    std::vector<char> from(size, 'x'), room(size + 4096);
    char *to = half_a_page_away(room, from.data());
    for (auto _ : state) {
        std::memcpy(to, from.data(), size);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy)->Apply(answer_sizes)->Arg(12)->Arg(600);

// --- The two GET operations --------------------------------------------------

// An address of `size` bytes; the local part holds a '+' that is sent encoded.
std::string address_of(std::size_t size) {
    std::string domain = "@example.com";
    std::string local = "ada+";
    local.append(size - local.size() - domain.size(), 'l');
    return local + domain;
}

constexpr char kSentAnswer[] = "sent";

void BM_SendPasscode(benchmark::State &state) {
    const std::string email = address_of(static_cast<std::size_t>(state.range(0)));
    test::MemoryBackend backend{{200, kSentAnswer}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(auth_send_passcode(email.c_str()));
    }
    if (auth_last_error()[0] != '\0') {
        state.SkipWithError(auth_last_error());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SendPasscode)->Arg(24)->Arg(600);

void BM_CheckPasscode(benchmark::State &state) {
    const std::string email = address_of(static_cast<std::size_t>(state.range(0)));
    test::MemoryBackend backend{{200, kSentAnswer}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(auth_check_passcode(email.c_str(), "123 456"));
    }
    if (auth_last_error()[0] != '\0') {
        state.SkipWithError(auth_last_error());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckPasscode)->Arg(24)->Arg(600);

// --- The local checks ---------------------------------------------------------

// A short password, and one as long as a request body can carry.

// A password of `size` bytes with every class in it, the rare ones at the end.
std::string password_of(std::size_t size) {
    std::string text(size - 3, 'p');
    return text + "P7-";
}

template <int (*Check)(const char *)>
void run_check(benchmark::State &state, const std::string &text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Check(text.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

int password_strength(const char *text) { return auth_password_strength(text); }
int password_validate(const char *text) { return auth_password_validate(text); }
int check_email(const char *text) { return auth_check_email(text); }
int string_length(const char *text) { return static_cast<int>(std::strlen(text)); }

void BM_PasswordStrength(benchmark::State &state) {
    run_check<password_strength>(state, password_of(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_PasswordStrength)->Arg(12)->Arg(1 << 10);

void BM_PasswordValidate(benchmark::State &state) {
    run_check<password_validate>(state, password_of(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_PasswordValidate)->Arg(12)->Arg(1 << 10);

// An address with the '@' in the middle, so both halves are read.
std::string email_of(std::size_t size) {
    std::string domain(size / 2 - 4, 'd');
    std::string local(size - domain.size() - 5, 'l');
    return local + "@" + domain + ".com";
}

void BM_CheckEmail(benchmark::State &state) {
    run_check<check_email>(state, email_of(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_CheckEmail)->Arg(12)->Arg(1 << 10);

// The floor of a check: one read of the text to its end.
void BM_Strlen(benchmark::State &state) {
    run_check<string_length>(state, password_of(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_Strlen)->Arg(12)->Arg(1 << 10);

// --- The encoders on their own -------------------------------------------------

void BM_BuildJson(benchmark::State &state) {
    std::string password(static_cast<std::size_t>(state.range(0)), 'p');
    char body[1024];
    for (auto _ : state) {
        auth_client::build_json(body, sizeof body, {"u", kEmail, "p", password.c_str()});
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

}  // namespace

BENCHMARK_MAIN();
