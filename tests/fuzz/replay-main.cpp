// SPDX-License-Identifier: MIT
// Feeds files to a fuzz target without libFuzzer, so the committed corpus is
// re-run by the ordinary build with any compiler. Arguments are files or
// directories (every regular file in them, in name order).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz-support.h"

namespace {

// The input being replayed, named when a broken property aborts the run.
std::string g_current;

extern "C" void name_the_input(int) {
    const char prefix[] = "while replaying ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, g_current.data(), g_current.size());
    (void)!write(2, "\n", 1);
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

std::vector<std::filesystem::path> inputs(const std::filesystem::path &arg) {
    if (!std::filesystem::is_directory(arg)) {
        return {arg};
    }
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char **argv) {
    std::signal(SIGABRT, name_the_input);
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto &file : inputs(argv[i])) {
            g_current = file.string();
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            std::vector<char> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(data.data()),
                                   data.size());
            ++replayed;
        }
    }
    // An empty corpus would make the replay pass without checking anything.
    if (replayed == 0) {
        std::fprintf(stderr, "no input to replay\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", replayed);
    return 0;
}
