// SPDX-License-Identifier: MIT
// Requests that stall in one phase, inside the sandbox, for the tests and the
// benchmark of cancelling: each phase makes a call that waits there far
// longer than any test waits, and tells when the call's request has got there.
//   resolving    a name server that takes the query and never answers;
//   connecting   a port whose SYNs vanish (an nftables rule of the sandbox's
//                network namespace drops them, firewall.h);
//   handshake    a server that completes TCP and never speaks TLS;
//   answer       the stand-in, holding its answer back;
//   body         the stand-in, sending its body one byte a second.
// The name server mounts a resolver configuration over /etc/resolv.conf for
// the rest of its process, which must still be single-threaded then.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "auth-client.h"
#include "call.h"
#include "dispatch.h"
#include "firewall.h"
#include "session.h"
#include "standin.h"
#include "status-rules.h"

namespace test {

// A name server on 127.0.0.1 that takes every query and never answers, with
// the resolver told to wait for it as long as it may (5 tries of 30 s).
class StalledNameServer {
public:
    StalledNameServer() {
        char directory[] = "/tmp/stalled-resolver-XXXXXX";
        if (mkdtemp(directory) == nullptr) throw std::runtime_error("mkdtemp failed");
        const std::string config = std::string(directory) + "/resolv.conf";
        std::ofstream(config) << "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
        // Mounts of this process only: the sandbox's stay as they are.
        bool mounted = unshare(CLONE_NEWNS) == 0 &&
                       mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mount(config.c_str(), "/etc/resolv.conf", "none", MS_BIND, nullptr) == 0;
        // The mount keeps the file's content; its name is no longer needed.
        std::remove(config.c_str());
        rmdir(directory);
        if (!mounted) {
            throw std::runtime_error("cannot mount a resolver configuration");
        }
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1:53");
        }
    }
    ~StalledNameServer() { close(socket_); }
    StalledNameServer(const StalledNameServer &) = delete;
    StalledNameServer &operator=(const StalledNameServer &) = delete;

    // Forgets the queries taken so far.
    void forget_queries() {
        char packet[512];
        while (recv(socket_, packet, sizeof packet, MSG_DONTWAIT) >= 0) {
        }
    }
    // Whether a query came since.
    bool queried() const {
        pollfd waiting{socket_, POLLIN, 0};
        return poll(&waiting, 1, 0) == 1;
    }

private:
    int socket_ = -1;
};

// Whether this network namespace has a TCP socket in `state` (as
// /proc/net/tcp numbers them: 01 established, 02 SYN sent) whose remote
// port is `port`.
inline bool tcp_socket_to(int port, int state) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, socket_state;
        fields >> slot >> local >> remote >> socket_state;
        if (std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) == port &&
            std::stoi(socket_state, nullptr, 16) == state) {
            return true;
        }
    }
    return false;
}

// A port on which nothing listens (none of the stand-in's, fixtures/ports).
inline constexpr int kDroppedPort = 18460;

// A login as auth_login() makes it, as a call auth_cancel() may end, sent to
// `base` instead of the compiled-in account service.
inline std::int32_t login_at(const std::string &base) {
    using namespace auth_client;
    return cancellable_call([&] {
        reset_session();
        const std::string url = base + "/api/User/LogIn";
        return map_status(do_post_json(url.c_str(), R"({"u":"ada@example.com","p":"pw"})"),
                          kLogInStatus);
    });
}

inline int port_of(const std::string &base) { return std::stoi(base.substr(base.rfind(':') + 1)); }

// One phase: `prepare` forgets every sign of an earlier call, `call` makes a
// call that stalls in the phase, and `reached` says that the call's request
// waits there now.
struct StalledPhase {
    virtual ~StalledPhase() = default;
    virtual void prepare() {}
    virtual std::int32_t call() = 0;
    virtual bool reached() = 0;
};

class Resolving : public StalledPhase {
public:
    void prepare() override { name_server_.forget_queries(); }
    std::int32_t call() override { return login_at("https://stalled.test"); }
    bool reached() override { return name_server_.queried(); }

private:
    StalledNameServer name_server_;
};

class Connecting : public StalledPhase {
public:
    std::int32_t call() override {
        return login_at("https://127.0.0.1:" + std::to_string(kDroppedPort));
    }
    bool reached() override { return tcp_socket_to(kDroppedPort, 2); }

private:
    Firewall dropped_{"auth_client_dropped", "filter",
                      "tcp dport " + std::to_string(kDroppedPort) + " drop"};
};

class Handshake : public StalledPhase {
public:
    std::int32_t call() override { return login_at(standin::silent()); }
    bool reached() override { return tcp_socket_to(port_of(standin::silent()), 1); }
};

// The stand-in records the request, then holds back its answer, or sends
// its head at once and its body one byte a second.
class Answer : public StalledPhase {
public:
    explicit Answer(bool mid_body) : mid_body_(mid_body) {}
    void prepare() override {
        standin::reset();
        standin::script(mid_body_ ? R"([{"body":")" + std::string(120, 'x') + R"(","trickle":1}])"
                                  : std::string(R"([{"delay":120,"body":"{}"}])"));
        head_seen_.reset();
    }
    std::int32_t call() override { return auth_login("ada@example.com", "pw"); }
    bool reached() override {
        if (!standin::requests().empty()) {
            if (!mid_body_) return true;
            // The head at once, the first byte of the body a second later.
            if (!head_seen_) head_seen_ = std::chrono::steady_clock::now();
            return std::chrono::steady_clock::now() - *head_seen_ > std::chrono::milliseconds(1500);
        }
        return false;
    }

private:
    bool mid_body_;
    std::optional<std::chrono::steady_clock::time_point> head_seen_;
};

struct PhaseMaker {
    const char *name;
    std::function<std::unique_ptr<StalledPhase>()> make;
};

// gtest would print the bytes of the whole case.
inline void PrintTo(const PhaseMaker &phase, std::ostream *out) { *out << phase.name; }

inline const PhaseMaker kStalledPhases[] = {
    {"resolving", [] { return std::make_unique<Resolving>(); }},
    {"connecting", [] { return std::make_unique<Connecting>(); }},
    {"handshake", [] { return std::make_unique<Handshake>(); }},
    {"answer", [] { return std::make_unique<Answer>(false); }},
    {"body", [] { return std::make_unique<Answer>(true); }},
};

// How a call that was cancelled in its phase went: its result, what
// auth_cancel() returned, and the time from auth_cancel() to the call's end.
struct Cancelled {
    std::int32_t code = 0;
    std::int32_t cancel = -1;
    std::chrono::steady_clock::duration after_cancel{};
};

// Makes the phase's call and, once it waits in its phase (or after
// `give_up`), cancels it from another thread with `cancel`, which returns
// what auth_cancel() returned.
//
// A sign of the phase may come from an earlier call (a resolver thread left
// behind asks the name server again, say) before this call has begun, on a
// loaded machine well before: the cancel waits for the call to have been
// made, and is asked again while it finds no call running yet.
inline Cancelled cancel_in(StalledPhase &phase, const std::function<std::int32_t()> &cancel,
                           std::chrono::seconds give_up = std::chrono::seconds(20)) {
    using clock = std::chrono::steady_clock;
    Cancelled outcome;
    phase.prepare();
    std::atomic<bool> calling{false};
    clock::time_point start = clock::now(), cancelled_at;
    std::thread canceller([&] {
        while (!(calling && phase.reached()) && clock::now() - start < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cancelled_at = clock::now();
        while ((outcome.cancel = cancel()) == 0 && clock::now() - start < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    calling = true;
    outcome.code = phase.call();
    clock::time_point end = clock::now();
    canceller.join();
    outcome.after_cancel = end - cancelled_at;
    return outcome;
}

}  // namespace test
