// SPDX-License-Identifier: MIT
// What the built-in backend's requests share, each with its own connection:
// DNS answers for at most the cache lifetime, TCP Fast Open cookies (the
// kernel's) with a plain handshake where the server offers none, TLS 1.2
// sessions resumed; and that a child after fork goes on with it.
//
// Names resolve through the sandbox's DNS server, whose configuration each
// case mounts over /etc/resolv.conf in the sandbox's private mount namespace.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "auth-client.h"
#include "transport-policy.h"
#include "dispatch.h"
#include "integration-test.h"
#include "libcurl-reference.h"
#include "mounted.h"
#include "standin.h"

using namespace auth_client;

namespace {

// The account listener under a name of the sandbox's DNS server.
std::string account_by_name(const std::string &name) {
    std::string authority = standin::authority(standin::account());
    return "https://" + name + authority.substr(authority.rfind(':'));
}

// One GET that the stand-in answers; true when it came back with 200.
bool answered(const std::string &url) {
    standin::script(R"([{"body":"{}"}])");
    return do_get(url.c_str()) == 200;
}

// A TcpExt counter of this network namespace, from /proc/net/netstat (one
// line of names, then one of values).
long tcp_counter(const std::string &name) {
    std::ifstream netstat("/proc/net/netstat");
    std::string names, values;
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        std::istringstream n(names), v(values);
        for (std::string key, value; n >> key && v >> value;) {
            if (key == name) return std::stol(value);
        }
    }
    ADD_FAILURE() << name << " is not in /proc/net/netstat";
    return -1;
}

class RequestShare : public test::IntegrationTest {
protected:
    const std::string domain_ = standin::domain();
    Mounted resolver_{standin::resolver_configuration(), "/etc/resolv.conf"};
};

TEST_F(RequestShare, NamesAreLookedUpOncePerCacheLifetime) {
    const std::string name = "once." + domain_;
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(answered(account_by_name(name) + "/x")) << auth_last_error();
    }
    EXPECT_EQ(standin::dns_queries(name, "A"), 1);
    // Each name has answers of its own.
    ASSERT_TRUE(answered(account_by_name("other." + domain_) + "/x")) << auth_last_error();
    EXPECT_EQ(standin::dns_queries("other." + domain_, "A"), 1);
}

// Waits out the cache lifetime, so it runs as a slow case.
TEST_F(RequestShare, NamesAreLookedUpAgainOnceTheCacheLifetimeIsOver) {
    const std::string name = "lifetime." + domain_;
    ASSERT_TRUE(answered(account_by_name(name) + "/x")) << auth_last_error();
    std::this_thread::sleep_for(std::chrono::seconds(kDnsCacheSeconds + 1));
    ASSERT_TRUE(answered(account_by_name(name) + "/x")) << auth_last_error();
    EXPECT_EQ(standin::dns_queries(name, "A"), 2);
}

TEST_F(RequestShare, FastOpenWhereTheServerOffersItAndAPlainHandshakeElsewhere) {
    // The first connection gets a cookie (if an earlier one did not), every
    // later one sends its ClientHello in the SYN.
    ASSERT_TRUE(answered(standin::fast_open() + "/x")) << auth_last_error();
    long with_data = tcp_counter("TCPFastOpenPassive");
    ASSERT_TRUE(answered(standin::fast_open() + "/x")) << auth_last_error();
    EXPECT_EQ(tcp_counter("TCPFastOpenPassive"), with_data + 1);

    // The account listener offers no Fast Open, on the address that gave the
    // cookie: the data in the SYN goes unacknowledged and is sent again.
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(answered(standin::account() + "/x")) << auth_last_error();
    }
    EXPECT_EQ(tcp_counter("TCPFastOpenPassive"), with_data + 1);
}

// The kernel's Fast Open cookies (kept with its TCP metrics), all dropped,
// or one for 127.0.0.1 from the listener that offers Fast Open: with it,
// connecting there returns before the SYN goes.
void forget_fast_open_cookies() {
    ASSERT_EQ(std::system("ip tcp_metrics flush all"), 0);
}
void fetch_fast_open_cookie() {
    ASSERT_TRUE(answered(standin::fast_open() + "/x")) << auth_last_error();
}

TEST_F(RequestShare, RefusedServerIsNamedAsSuchWithOrWithoutAFastOpenCookie) {
    const std::string name = "refused." + domain_;
    for (auto prepare : {forget_fast_open_cookies, fetch_fast_open_cookie}) {
        prepare();
        // By address, and by name (looked up, then from the cache).
        for (const std::string &host : {std::string("127.0.0.1"), name, name}) {
            SCOPED_TRACE(host);
            const std::string url = "https://" + host + ":1/x";
            EXPECT_EQ(do_get(url.c_str()), -1);
            EXPECT_TRUE(test::says_as_libcurl(auth_last_error(), test::libcurl_says(url),
                                              CURLE_COULDNT_CONNECT));
        }
    }
}

// Failures after the TCP connection keep libcurl's detail where the
// connection was made with a Fast Open cookie.
TEST_F(RequestShare, FailuresKeepTheirDetailWithAFastOpenCookie) {
    struct {
        std::string url, answers;
        CURLcode code;
    } cases[] = {
        {standin::account() + "/x", R"([{"body":"abcdef","reset_after":2}])", CURLE_RECV_ERROR},
        {standin::account() + "/x", R"([{"raw":"SSH-2.0-OpenSSH_9.2p1\r\n"}])",
         CURLE_UNSUPPORTED_PROTOCOL},
        {standin::expired() + "/x", "", CURLE_PEER_FAILED_VERIFICATION},
        {standin::wrong_host() + "/x", "", CURLE_PEER_FAILED_VERIFICATION},
    };
    fetch_fast_open_cookie();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url + " " + c.answers);
        standin::reset();
        if (!c.answers.empty()) standin::script(c.answers);
        EXPECT_EQ(do_get(c.url.c_str()), -1);
        const std::string error = auth_last_error();
        standin::reset();
        if (!c.answers.empty()) standin::script(c.answers);
        EXPECT_TRUE(test::says_as_libcurl(error, test::libcurl_says(c.url), c.code));
    }
}

// Many servers offer HTTP/2 as well, and libcurl 7.88 resumes no TLS 1.2
// session of a connection that spoke it. This listener answers HTTP/1.1
// alone, so a request that picked HTTP/2 gets no answer at all.
TEST_F(RequestShare, Tls12SessionsResumeWhereTheServerOffersHttp2) {
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(answered(standin::tls12_h2() + "/x")) << "call " << call << ": " << auth_last_error();
    }
    auto requests = standin::requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].resumed);
    EXPECT_TRUE(requests[1].resumed);
    EXPECT_TRUE(requests[2].resumed);
}

TEST_F(RequestShare, ChildAfterForkLogsIn) {
    const char *login_answer = R"([{"body":"{\"token\":\"t\"}"}])";
    standin::script(login_answer);
    ASSERT_EQ(auth_login("ada@example.com", "pw"), 0) << auth_last_error();

    standin::script(R"([{"body":"{\"token\":\"child\"}"}])");
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        bool in = auth_login("ada@example.com", "pw") == 0 &&
                  std::strcmp(auth_get_token(), "child") == 0;
        _exit(in ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's login failed";
    EXPECT_EQ(standin::requests().size(), 2u);

    // The parent goes on too.
    standin::script(login_answer);
    EXPECT_EQ(auth_login("ada@example.com", "pw"), 0) << auth_last_error();
}

}  // namespace
