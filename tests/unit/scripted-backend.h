// SPDX-License-Identifier: MIT
// An in-process IO backend that answers from a script and records every
// request it was handed, for tests of everything above the transport.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "auth-client.h"

namespace test {

// Stands in for the network by filling an auth_io table with static callbacks. A test queues
// Answers with expect; each get or post finds its ScriptedBackend through the ctx pointer, records
// a Request and hands out the oldest queued Answer. The constructor installs the table and the
// destructor removes it, so the object must outlive the calls made through it.
struct Answer {
    std::int32_t rc = 0;
    std::optional<std::int64_t> status = 200;  // nullopt: leave it alone
    std::optional<std::string> body;           // nullopt: hand out NULL
    std::optional<std::string> error;
};

struct Request {
    std::string method;
    std::string url;
    std::string body;
    std::string content_type;
};

inline Answer ok(std::int64_t status, std::string body) { return {0, status, std::move(body), {}}; }

class ScriptedBackend {
public:
    std::deque<Answer> answers;
    std::vector<Request> requests;
    int released = 0;
    // Carries this object's address as ctx, which a copy would still share; hence the deleted copy
    // operations.
    auth_io table{this, &get, &post, &release};

    ScriptedBackend() { auth_set_io(&table); }
    ~ScriptedBackend() { auth_set_io(nullptr); }
    ScriptedBackend(const ScriptedBackend &) = delete;
    ScriptedBackend &operator=(const ScriptedBackend &) = delete;

    void expect(Answer a) { answers.push_back(std::move(a)); }

private:
    // Uses malloc to match the free in release. An empty string still yields a one-byte block,
    // distinct from the null of an absent text.
    static char *heap(const std::optional<std::string> &text) {
        if (!text) return nullptr;
        char *copy = static_cast<char *>(std::malloc(text->size() + 1));
        std::memcpy(copy, text->data(), text->size());
        copy[text->size()] = '\0';
        return copy;
    }

    std::int32_t answer(Request r, char **body_out, std::int64_t *status_out, char **error_out) {
        // Recorded before the script is consulted, so a request nobody expected is counted too. It
        // then gets rc 1 and "no scripted answer".
        requests.push_back(std::move(r));
        Answer a = answers.empty() ? Answer{1, {}, {}, std::string("no scripted answer")}
                                   : answers.front();
        if (!answers.empty()) answers.pop_front();
        // Without a status the caller's own initial value stays, which lets a test play a
        // transport that never reports one.
        if (a.status) *status_out = *a.status;
        *body_out = heap(a.body);
        *error_out = heap(a.error);
        return a.rc;
    }

    static std::int32_t get(void *ctx, const char *url, char **body_out, std::int64_t *status_out,
                            char **error_out) {
        return static_cast<ScriptedBackend *>(ctx)->answer({"GET", url, "", ""}, body_out,
                                                           status_out, error_out);
    }
    static std::int32_t post(void *ctx, const char *url, const char *body, const char *type,
                             char **body_out, std::int64_t *status_out, char **error_out) {
        return static_cast<ScriptedBackend *>(ctx)->answer({"POST", url, body, type}, body_out,
                                                           status_out, error_out);
    }
    static void release(void *ctx, char *text) {
        ++static_cast<ScriptedBackend *>(ctx)->released;
        std::free(text);
    }
};

}  // namespace test
