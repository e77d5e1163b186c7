// SPDX-License-Identifier: MIT
// What the built-in backend's requests share, each with its own connection:
// DNS answers for at most the cache lifetime and never past a failed
// connection, TLS 1.2 sessions resumed; how a failed connection is tried
// again; and that a child after fork goes on with it.
//
// Names resolve through the sandbox's DNS server, whose configuration each
// case mounts over /etc/resolv.conf in the sandbox's private mount namespace.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "auth-client.h"
#include "dispatch.h"
#include "firewall.h"
#include "integration-test.h"
#include "libcurl-reference.h"
#include "mounted.h"
#include "standin.h"
#include "transport-policy.h"

using namespace auth_client;
using test::Firewall;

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

// The port of the account listener.
std::string account_port() {
    std::string authority = standin::authority(standin::account());
    return authority.substr(authority.rfind(':') + 1);
}

// The service moves: the address its name resolved to refuses from now on,
// and the name resolves to a new one. The next call finds it there: the
// connection that was refused sent nothing, so it is tried again at once on
// addresses looked up afresh, and the stand-in gets each login once.
TEST_F(RequestShare, ServiceThatMovedIsFoundAtItsNewAddress) {
    const std::string name = "moved." + domain_;
    // The old address, 127.0.0.2, leads to the account listener until the
    // service moves; nothing listens there itself.
    Firewall old_address(
        "moved", "nat", "ip daddr 127.0.0.2 tcp dport " + account_port() + " dnat ip to 127.0.0.1");
    standin::answer_name(name, {{"A", "127.0.0.2"}});
    const std::string url = account_by_name(name) + "/api/User/LogIn";
    const char *body = R"({"u":"ada@example.com","p":"pw"})";
    standin::script(R"([{"body":"{}"}])");
    ASSERT_EQ(do_post_json(url.c_str(), body), 200) << auth_last_error();

    old_address.lift();
    standin::answer_name(name, {{"A", "127.0.0.1"}});
    for (int call = 0; call < 2; ++call) {
        standin::script(R"([{"body":"{}"}])");
        EXPECT_EQ(do_post_json(url.c_str(), body), 200)
            << "call " << call << ": " << auth_last_error();
    }
    EXPECT_EQ(standin::requests().size(), 3u);
    EXPECT_EQ(standin::dns_queries(name, "A"), 2);
}

// A request that reached the server and then failed is not sent again, and
// the request after it goes out as usual.
TEST_F(RequestShare, RequestThatReachedTheServerIsNotSentAgain) {
    const std::string url = standin::account() + "/api/User/LogIn";
    const char *body = R"({"u":"ada@example.com","p":"pw"})";
    const char *reset = R"([{"body":"abcdef","reset_after":2}])";
    standin::script(reset);
    EXPECT_EQ(do_post_json(url.c_str(), body), -1);
    std::string message = auth_last_error();
    EXPECT_EQ(standin::requests().size(), 1u);
    standin::script(reset);
    EXPECT_TRUE(test::says_as_libcurl(message, test::libcurl_says(url, body), CURLE_RECV_ERROR));
}

// A name whose first address drops every packet (an IPv6 address that is
// black-holed, as on some networks) and whose second works: libcurl falls
// back to the second within a fraction of a second, far below the time limit.
TEST_F(RequestShare, AddressThatDropsEveryPacketIsPassedOver) {
    const std::string name = "black-holed." + domain_;
    Firewall drop("black_hole", "filter",
                  "ip6 daddr ::1 tcp dport " + account_port() + " counter drop");
    standin::answer_name(name, {{"AAAA", "::1"}, {"A", "127.0.0.1"}});
    auto start = std::chrono::steady_clock::now();
    standin::script(R"([{"body":"{}"}])");
    EXPECT_EQ(do_get((account_by_name(name) + "/x").c_str()), 200) << auth_last_error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kTimeoutSeconds / 3));
    EXPECT_GT(drop.packets(), 0) << "the IPv6 address was never tried";
    EXPECT_EQ(standin::requests().size(), 1u);
}

// A refused connection keeps libcurl's own words, and one by name is tried
// once more with the name looked up again.
TEST_F(RequestShare, RefusedServerKeepsLibcurlsWords) {
    const std::string name = "refused." + domain_;
    for (const std::string &host : {std::string("127.0.0.1"), name}) {
        SCOPED_TRACE(host);
        const std::string url = "https://" + host + ":1/x";
        EXPECT_EQ(do_get(url.c_str()), -1);
        std::string message = auth_last_error();
        EXPECT_EQ(standin::dns_queries(name, "A"), host == name ? 2 : 0);
        EXPECT_TRUE(test::says_as_libcurl(message, test::libcurl_says(url), CURLE_COULDNT_CONNECT));
    }
}

// Waits out the time limit, so it runs as a slow case. Every packet to the
// port is dropped: the connect phase runs out of time, with libcurl's
// detail, and there is no time left to try again.
TEST_F(RequestShare, ConnectTimeoutKeepsLibcurlsDetail) {
    const std::string name = "timeout." + domain_;
    Firewall drop("silence", "filter", "tcp dport 9 drop");
    const std::string url = "https://" + name + ":9/x";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(do_get(url.c_str()), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kTimeoutSeconds + 5));
    std::string message = auth_last_error();
    EXPECT_EQ(standin::dns_queries(name, "A"), 1);
    test::LibcurlFailure expected = test::libcurl_says(url, nullptr, test::kShortLimitSeconds);
    EXPECT_TRUE(test::says_as_libcurl(message, expected, CURLE_OPERATION_TIMEDOUT));
    // The addresses that failed are not reused: the name is looked up again
    // (the plain handle above looked it up once more on its own).
    standin::script(R"([{"body":"{}"}])");
    EXPECT_EQ(do_get((account_by_name(name) + "/x").c_str()), 200) << auth_last_error();
    EXPECT_EQ(standin::dns_queries(name, "A"), 3);
}

// Many servers offer HTTP/2 as well, and libcurl 7.88 resumes no TLS 1.2
// session of a connection that spoke it. This listener answers HTTP/1.1
// alone, so a request that picked HTTP/2 gets no answer at all.
TEST_F(RequestShare, Tls12SessionsResumeWhereTheServerOffersHttp2) {
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(answered(standin::tls12_h2() + "/x"))
            << "call " << call << ": " << auth_last_error();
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
        bool in =
            auth_login("ada@example.com", "pw") == 0 && std::strcmp(auth_get_token(), "child") == 0;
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
