// SPDX-License-Identifier: MIT
// Rules of the sandbox's own network namespace, with nftables, for the
// integration tests and the benchmarks that make connections fail on
// purpose.
#pragma once

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test {

// `command` run by the shell; what it printed.
inline std::string output_of(const std::string &command, const std::string &input = "") {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), input.empty() ? "r" : "w")) {
        if (input.empty()) {
            char chunk[512];
            while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
        } else {
            std::fwrite(input.data(), 1, input.size(), pipe);
        }
        if (pclose(pipe) == 0) return out;
    }
    throw std::runtime_error("\"" + command + "\" failed (scripts/setup.sh installs nftables)");
}

// A rule of the sandbox's own network namespace for the packets it sends,
// in an nftables table `name` of its own (a chain of `type`, a filter or
// nat); dropped with the object.
class Firewall {
public:
    Firewall(const std::string &name, const std::string &type, const std::string &rule)
        : name_(name) {
        output_of("nft -f -", "table inet " + name + " {\n chain out {\n  type " + type +
                                  " hook output priority 0;\n  " + rule + "\n }\n}\n");
    }
    ~Firewall() { lift(); }
    void lift() {
        if (!name_.empty()) output_of("nft delete table inet " + name_);
        name_.clear();
    }
    // The packets counted by the table's counter.
    long packets() const {
        std::istringstream listing(output_of("nft list table inet " + name_));
        for (std::string word; listing >> word;) {
            if (word == "packets" && listing >> word) return std::stol(word);
        }
        return -1;
    }

private:
    std::string name_;
};

}  // namespace test
