// Test-side client of the stand-in service's control interface: script its
// next answers and read back the exact requests it received.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace standin {

struct Request {
    std::string listener;  // "account", "aaa", "untrusted", "plain", "wrong-host" or "expired"
    std::string method;
    std::string target;    // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string head;      // the raw request line and headers, CRLFs included
    std::string body;

    std::string header(const std::string &name) const;  // "" when absent
};

// Base addresses of the listeners, from the environment the sandbox sets up.
std::string account();
std::string aaa();
std::string untrusted();
std::string plain();
// Listeners that fail on purpose: a trusted certificate for another host name,
// a trusted certificate that has expired, and one that never answers.
std::string wrong_host();
std::string expired();
std::string silent();

// Forgets scripted answers, recorded requests and accounts.
void reset();
// Queues answers (a JSON array of answer objects) for the next requests.
void script(const std::string &answers_json);
std::vector<Request> requests();

}  // namespace standin
