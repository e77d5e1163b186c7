// SPDX-License-Identifier: MIT
// The CA store that the built-in backend parses once and shares: it trusts
// what libcurl's defaults trust (the CA bundle and the CA path), and a change
// of the bundle file counts from the next request on, however it is made.
//
// The files are changed by mounting over them in the sandbox's private mount
// namespace; every mount is undone at the end of its case.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "auth-client.h"
#include "dispatch.h"
#include "integration-test.h"
#include "standin.h"

using namespace auth_client;

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// libcurl's default CA bundle or CA path.
std::string libcurl_default(CURLINFO which) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    const char *path = nullptr;
    curl_easy_getinfo(curl.get(), which, &path);
    if (path == nullptr) throw std::runtime_error("libcurl has no default CA bundle or path");
    return path;
}

// `source` mounted over `target` for one scope.
class Mounted {
public:
    Mounted(const std::string &source, const std::string &target) : target_(target) {
        if (mount(source.c_str(), target.c_str(), "none", MS_BIND, nullptr) != 0) {
            throw std::runtime_error("cannot mount " + source + " over " + target);
        }
    }
    ~Mounted() { umount(target_.c_str()); }
    Mounted(const Mounted &) = delete;
    Mounted &operator=(const Mounted &) = delete;

private:
    std::string target_;
};

class TrustStore : public test::IntegrationTest {
protected:
    void SetUp() override {
        IntegrationTest::SetUp();
        char directory[] = "/tmp/trust-store-XXXXXX";
        ASSERT_NE(mkdtemp(directory), nullptr);
        work_ = directory;
        // The sandbox's bundle is the default one with the test CA appended.
        std::string bundle = read_file(bundle_path_);
        test_ca_ = read_file(std::getenv("STANDIN_CA"));
        ASSERT_EQ(bundle.compare(bundle.size() - test_ca_.size(), test_ca_.size(), test_ca_), 0);
        without_test_ca_ = bundle.substr(0, bundle.size() - test_ca_.size());
    }
    void TearDown() override { std::system(("rm -rf " + work_).c_str()); }

    // Whether a request to the account listener, whose certificate the test
    // CA signed, gets through; otherwise auth_last_error() says why.
    bool trusted() {
        standin::reset();
        standin::script(R"([{"body":"{}"}])");
        return do_get((standin::account() + "/x").c_str()) == 200;
    }

    std::string file(const char *name) const { return work_ + "/" + name; }

    const std::string bundle_path_ = libcurl_default(CURLINFO_CAINFO);
    std::string work_, test_ca_, without_test_ca_;
};

void expect_untrusted() {
    EXPECT_TRUE(standin::is_libcurl_message(auth_last_error(), CURLE_PEER_FAILED_VERIFICATION,
                                            "unable to get local issuer certificate"));
}

TEST_F(TrustStore, FollowsTheBundleFileWhateverChangesIt) {
    ASSERT_TRUE(trusted()) << auth_last_error();

    // Replaced by a file of the same size and modification time without the
    // test CA: only its inode tells it apart.
    struct stat original {};
    ASSERT_EQ(stat(bundle_path_.c_str(), &original), 0);
    std::string padding(test_ca_.size() - 1, '#');
    write_file(file("replaced.crt"), without_test_ca_ + padding + "\n");
    timespec times[2] = {original.st_atim, original.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file("replaced.crt").c_str(), times, 0), 0);
    {
        Mounted replaced(file("replaced.crt"), bundle_path_);
        EXPECT_FALSE(trusted());
        expect_untrusted();

        // Edited in place: the test CA added, then removed again.
        write_file(file("replaced.crt"), without_test_ca_ + test_ca_);
        EXPECT_TRUE(trusted()) << auth_last_error();
        write_file(file("replaced.crt"), without_test_ca_);
        EXPECT_FALSE(trusted());
        expect_untrusted();
    }
    // The first file again.
    EXPECT_TRUE(trusted()) << auth_last_error();
}

TEST_F(TrustStore, UnreadableBundleFailsWithLibcurlsMessage) {
    ASSERT_TRUE(trusted()) << auth_last_error();
    {
        Mounted empty("/dev/null", bundle_path_);
        EXPECT_FALSE(trusted());
        EXPECT_TRUE(standin::is_libcurl_message(auth_last_error(), CURLE_SSL_CACERT_BADFILE,
                                                "error setting certificate file"));
    }
    EXPECT_TRUE(trusted()) << auth_last_error();
}

// The name OpenSSL looks a CA up by in a CA directory: "<subject hash>.0".
std::string hashed_name(const std::string &pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                 BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> ca(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
    if (!ca) throw std::runtime_error("the test CA is not PEM");
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca.get()));
    return name;
}

TEST_F(TrustStore, TrustsTheCaPathToo) {
    // A CA directory that holds the test CA, with a bundle that does not.
    const std::string directory = libcurl_default(CURLINFO_CAPATH);
    ASSERT_EQ(bundle_path_.rfind(directory + "/", 0), 0u) << "the bundle is not in the CA path";
    ASSERT_EQ(mkdir(file("certs").c_str(), 0755), 0);
    write_file(file("certs") + bundle_path_.substr(directory.size()), without_test_ca_);
    write_file(file("certs") + "/" + hashed_name(test_ca_), test_ca_);
    Mounted certs(file("certs"), directory);
    EXPECT_TRUE(trusted()) << auth_last_error();
}

}  // namespace
