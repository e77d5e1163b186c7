// SPDX-License-Identifier: MIT
// What the built-in backend does whatever its process's environment holds:
// proxies are honoured, TLS stays at 1.2 or later, no TLS secret is logged,
// no signal disposition changes, and a stalled resolver does not stretch the
// time limit.
//
// LegacyTls and KeyLog need a variable set before libcurl starts, so they
// run in processes of their own (see tests/CMakeLists.txt) and skip
// elsewhere; StalledResolver changes its process's mounts and waits for the
// time limit, so it too runs alone.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "auth-client.h"
#include "dispatch.h"
#include "integration-test.h"
#include "libcurl-reference.h"
#include "secret-check.h"
#include "stalled-phases.h"
#include "standin.h"

using namespace auth_client;

namespace {

constexpr char kLoginPath[] = "/api/User/LogIn";
const std::string kLoginBody =
    std::string(R"({"u":"ada@example.com","p":")") + test::kPassword + R"("})";
const std::string kCheckPasscodeQuery =
    std::string("/api/AAA/CheckPassCode?username=ada%40example.com&passcode=") + test::kPasscode;

// Sets an environment variable of this test process for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

class Hardening : public test::IntegrationTest {};

// libcurl on its own, with its defaults: what the process's environment
// makes of a connection that the backend does not shape.
CURLcode connect_with_libcurls_defaults(const std::string &base) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, (base + "/").c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    return curl_easy_perform(curl.get());
}

TEST_F(Hardening, ProxyVariablesAreHonoured) {
    // The proxy opens tunnels to the account listener only, so a request to
    // the AAA listener through it is refused with the proxy's answer.
    for (const char *variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        SCOPED_TRACE(variable);
        ScopedVariable proxy(variable, standin::proxy());
        standin::reset();
        standin::script(R"([{"body":"{\"token\":\"t\"}"}])");
        EXPECT_EQ(do_post_json((standin::account() + kLoginPath).c_str(), kLoginBody.c_str()), 200);
        EXPECT_STREQ(auth_result(), R"({"token":"t"})");

        const std::string refused = standin::aaa() + kCheckPasscodeQuery;
        EXPECT_EQ(do_get(refused.c_str()), -1);
        test::expect_no_secret();
        EXPECT_EQ(standin::requests().size(), 1u);
        EXPECT_TRUE(test::says_as_libcurl(auth_last_error(), test::libcurl_says(refused),
                                          CURLE_RECV_ERROR));
    }
}

TEST_F(Hardening, NoProxySendsTheRequestDirectly) {
    ScopedVariable proxy("HTTPS_PROXY", standin::proxy());
    for (const char *variable : {"no_proxy", "NO_PROXY"}) {
        SCOPED_TRACE(variable);
        ScopedVariable direct(variable, "127.0.0.1");
        standin::reset();
        standin::script(R"([{"body":"{}"}])");
        EXPECT_EQ(do_get((standin::aaa() + kCheckPasscodeQuery).c_str()), 200);
        EXPECT_STREQ(auth_last_error(), "");
    }
}

TEST_F(Hardening, UnreachableProxyFailsWithItsAddress) {
    ScopedVariable proxy("https_proxy", "http://127.0.0.1:1");
    const std::string url = standin::account() + kCheckPasscodeQuery;
    EXPECT_EQ(do_get(url.c_str()), -1);
    EXPECT_TRUE(
        test::says_as_libcurl(auth_last_error(), test::libcurl_says(url), CURLE_COULDNT_CONNECT));
    EXPECT_NE(std::string(auth_last_error()).find("127.0.0.1 port 1"), std::string::npos);
    test::expect_no_secret();
    EXPECT_TRUE(standin::requests().empty());
}

void record_sigpipe(int) {}

TEST_F(Hardening, SignalDispositionsAreLeftAlone) {
    // While the request waits for its answer, another thread looks at SIGPIPE
    // and installs a handler of its own; both must survive the request.
    signal(SIGPIPE, SIG_DFL);
    standin::script(R"([{"delay":1,"body":"{}"}])");
    void (*during)(int) = nullptr;
    std::thread other([&] {
        while (standin::requests().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        struct sigaction now = {};
        sigaction(SIGPIPE, nullptr, &now);
        during = now.sa_handler;
        signal(SIGPIPE, record_sigpipe);
    });
    EXPECT_EQ(do_post_json((standin::account() + kLoginPath).c_str(), kLoginBody.c_str()), 200);
    other.join();
    struct sigaction after = {};
    sigaction(SIGPIPE, nullptr, &after);
    signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(during, SIG_DFL) << "SIGPIPE was changed during the request";
    EXPECT_EQ(after.sa_handler, record_sigpipe) << "the other thread's handler was replaced";
}

TEST_F(Hardening, LegacyTlsIsRefusedWhateverOpenSslAllows) {
    // OPENSSL_CONF alone may be the user's own, and say anything.
    const char *permissive = std::getenv("AUTH_CLIENT_TEST_PERMISSIVE_OPENSSL_CONF");
    if (permissive == nullptr) {
        GTEST_SKIP() << "needs the permissive OPENSSL_CONF of its own ctest case";
    }
    const char *in_force = std::getenv("OPENSSL_CONF");
    ASSERT_STREQ(in_force != nullptr ? in_force : "", permissive);
    // Under this configuration libcurl's defaults connect to a listener that
    // speaks TLS 1.1 at most.
    ASSERT_EQ(connect_with_libcurls_defaults(standin::legacy_tls()), CURLE_OK);
    standin::reset();

    const std::string url = standin::legacy_tls() + kLoginPath;
    EXPECT_EQ(do_post_json(url.c_str(), kLoginBody.c_str()), -1);
    EXPECT_TRUE(test::says_as_libcurl(
        auth_last_error(), test::libcurl_says(url, kLoginBody.c_str()), CURLE_SSL_CONNECT_ERROR));
    test::expect_no_secret();
    EXPECT_TRUE(standin::requests().empty());
}

long file_size(const char *path) {
    struct stat status = {};
    return stat(path, &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

TEST_F(Hardening, NoTlsSecretGoesToTheKeyLogFile) {
    const char *key_log = std::getenv("SSLKEYLOGFILE");
    if (key_log == nullptr) {
        GTEST_SKIP() << "needs the SSLKEYLOGFILE of its own ctest case";
    }
    std::ofstream(key_log, std::ios::trunc).close();
    standin::script(R"([{"body":"{}"},{"body":"{}"}])");
    EXPECT_EQ(do_post_json((standin::account() + kLoginPath).c_str(), kLoginBody.c_str()), 200);
    EXPECT_EQ(do_get((standin::aaa() + kCheckPasscodeQuery).c_str()), 200);
    EXPECT_EQ(file_size(key_log), 0);
    // The variable is in force here: libcurl on its own logs its secrets.
    ASSERT_EQ(connect_with_libcurls_defaults(standin::account()), CURLE_OK);
    EXPECT_GT(file_size(key_log), 0);
}

TEST_F(Hardening, StalledResolverDoesNotStretchTheTimeLimit) {
    test::StalledNameServer name_server;
    const std::string url = "https://stalled.test" + kCheckPasscodeQuery;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(do_get(url.c_str()), -1);
    auto took = std::chrono::steady_clock::now() - start;
    // libcurl itself, against the same silent name server, within a shorter limit.
    test::LibcurlFailure expected = test::libcurl_says(url, nullptr, test::kShortLimitSeconds);
    EXPECT_TRUE(test::says_as_libcurl(auth_last_error(), expected, CURLE_OPERATION_TIMEDOUT));
    test::expect_no_secret();
    // The limit and a margin for a loaded machine; waiting for the resolver
    // thread would take 150 s.
    EXPECT_LT(took, std::chrono::seconds(40));
}

}  // namespace
