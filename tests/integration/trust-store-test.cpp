// SPDX-License-Identifier: MIT
// The CA store that the built-in backend parses once and shares: it trusts
// what libcurl's defaults trust (the CA bundle and the CA path), and a change
// of the bundle file or the CA directory counts from the next request on,
// however it is made, TLS sessions admitted under the old trust included.
//
// The files are changed by mounting over them in the sandbox's private mount
// namespace; every mount is undone at the end of its case.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "auth-client.h"
#include "dispatch.h"
#include "integration-test.h"
#include "libcurl-reference.h"
#include "mounted.h"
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

    // Whether a request to the account listener (or to `url`), whose
    // certificate the test CA signed, gets through; otherwise
    // auth_last_error() says why.
    bool trusted() { return trusted(url_); }
    bool trusted(const std::string &url) {
        standin::reset();
        standin::script(R"([{"body":"{}"}])");
        return do_get(url.c_str()) == 200;
    }

    // Whether the last failure is `code` as libcurl itself, loading the CA
    // bundle and path on its own, words it for the same request.
    testing::AssertionResult failed_as_libcurl_does(CURLcode code) const {
        return test::says_as_libcurl(auth_last_error(), test::libcurl_says(url_), code);
    }
    void expect_untrusted() const {
        EXPECT_TRUE(failed_as_libcurl_does(CURLE_PEER_FAILED_VERIFICATION));
    }

    std::string file(const char *name) const { return work_ + "/" + name; }

    const std::string bundle_path_ = libcurl_default(CURLINFO_CAINFO);
    const std::string url_ = standin::account() + "/x";
    std::string work_, test_ca_, without_test_ca_;
};

// Waits until the times of `path` lie before the coarse clock that file
// times come from: a change made from then on gives the file new times.
// (The store reads again every file changed in the tick it last read it.)
void settle(const std::string &path) {
    for (;;) {
        struct stat status = {};
        timespec now{};
        if (stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        auto ns = [](const timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
        if (ns(status.st_ctim) < ns(now) && ns(status.st_mtim) < ns(now)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Root's override of file modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH)
// switched off in this thread for one scope, so that a mode counts as for
// any other user. The TLS handshake runs in the calling thread.
class WithoutModeOverride {
public:
    WithoutModeOverride() {
        if (syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget failed");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (syscall(SYS_capset, &header_, reduced) != 0) throw std::runtime_error("capset failed");
    }
    ~WithoutModeOverride() { syscall(SYS_capset, &header_, saved_); }
    WithoutModeOverride(const WithoutModeOverride &) = delete;
    WithoutModeOverride &operator=(const WithoutModeOverride &) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// Whether the TLS handshake of the last request the stand-in got resumed a
// session.
bool last_request_resumed() {
    auto requests = standin::requests();
    return !requests.empty() && requests.back().resumed;
}

TEST_F(TrustStore, FollowsTheBundleFileWhateverChangesIt) {
    ASSERT_TRUE(trusted()) << auth_last_error();

    // Replaced by a file of the same size and modification time without the
    // test CA: only its inode tells it apart.
    struct stat original = {};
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

// A bundle that holds only part of the server's chain as its trust anchor:
// the library takes it, or refuses it, as libcurl's own loading of the same
// bundle does (libcurl asks OpenSSL to accept partial chains, and the shared
// store must carry the flags libcurl sets, whenever it sets them).
TEST_F(TrustStore, PartialChainsGetLibcurlsVerdict) {
    struct Case {
        const char *name;
        const char *anchor;  // the variable naming the bundle's one certificate
        std::string url;
    };
    const Case cases[] = {
        {"the server's certificate alone", "STANDIN_SERVER_CERT", url_},
        {"the intermediate alone, the server sending it", "STANDIN_INTERMEDIATE_CA",
         std::string(std::getenv("STANDIN_CHAINED")) + "/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(trusted(c.url)) << "not trusted with the whole bundle: " << auth_last_error();
        write_file(file("anchor.crt"), read_file(std::getenv(c.anchor)));
        Mounted bundle(file("anchor.crt"), bundle_path_);
        test::LibcurlFailure reference = test::libcurl_says(c.url);
        // Twice: the second request goes under the same store.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(trusted(c.url), reference.code == CURLE_OK)
                << "the library: \"" << auth_last_error() << "\", libcurl: \""
                << reference.message() << "\"";
        }
    }
}

TEST_F(TrustStore, UnreadableBundleFailsWithLibcurlsMessage) {
    ASSERT_TRUE(trusted()) << auth_last_error();
    {
        Mounted empty("/dev/null", bundle_path_);
        EXPECT_FALSE(trusted());
        EXPECT_TRUE(failed_as_libcurl_does(CURLE_SSL_CACERT_BADFILE));
    }
    EXPECT_TRUE(trusted()) << auth_last_error();
    {
        // An empty directory over the one that holds the bundle: no bundle.
        ASSERT_EQ(mkdir(file("empty").c_str(), 0755), 0);
        const std::string directory = bundle_path_.substr(0, bundle_path_.rfind('/'));
        Mounted missing(file("empty"), directory);
        EXPECT_FALSE(trusted());
        EXPECT_TRUE(failed_as_libcurl_does(CURLE_SSL_CACERT_BADFILE));
    }
    EXPECT_TRUE(trusted()) << auth_last_error();
}

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Certificate parse_pem(const std::string &pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    Certificate ca(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
    if (!ca) throw std::runtime_error("the test CA is not PEM");
    return ca;
}

// The name OpenSSL looks a CA up by in a CA directory: "<subject hash>.0".
std::string hashed_name(const std::string &pem) {
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(parse_pem(pem).get()));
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

// A CA with the same subject as `pem` and a key of its own: the test CA
// re-keyed. Its certificate in PEM.
std::string rekeyed(const std::string &pem, const std::string &work) {
    char subject[256];
    X509_NAME_oneline(X509_get_subject_name(parse_pem(pem).get()), subject, sizeof subject);
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj '" +
        std::string(subject) +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout " +
        work + "/rekeyed.key -out " + work + "/rekeyed.crt 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make a re-keyed CA");
    return read_file(work + "/rekeyed.crt");
}

TEST_F(TrustStore, NoSessionOutlivesTheTrustThatAdmittedIt) {
    ASSERT_TRUE(trusted()) << auth_last_error();
    ASSERT_TRUE(trusted()) << auth_last_error();
    // A session to the server is cached, and resumed.
    ASSERT_TRUE(last_request_resumed());

    // The test CA leaves the bundle: a resumed handshake would skip the
    // certificate check, so the next call must check it in full.
    write_file(file("without-test-ca.crt"), without_test_ca_);
    {
        Mounted without(file("without-test-ca.crt"), bundle_path_);
        EXPECT_FALSE(trusted());
        expect_untrusted();
    }
    // Back under the first bundle, the server is admitted afresh.
    ASSERT_TRUE(trusted()) << auth_last_error();
    EXPECT_FALSE(last_request_resumed());
}

TEST_F(TrustStore, BundleEditedInPlaceWithItsSizeAndModificationTimeKept) {
    write_file(file("bundle.crt"), without_test_ca_ + test_ca_);
    struct stat original = {};
    ASSERT_EQ(stat(file("bundle.crt").c_str(), &original), 0);
    settle(file("bundle.crt"));
    Mounted bundle(file("bundle.crt"), bundle_path_);
    ASSERT_TRUE(trusted()) << auth_last_error();

    // Only the change time tells the edit apart.
    write_file(file("bundle.crt"), without_test_ca_ + std::string(test_ca_.size() - 1, '#') + "\n");
    timespec times[2] = {original.st_atim, original.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file("bundle.crt").c_str(), times, 0), 0);
    EXPECT_FALSE(trusted());
    expect_untrusted();
}

TEST_F(TrustStore, UnreadableModeFailsAsLibcurlDoes) {
    write_file(file("bundle.crt"), without_test_ca_ + test_ca_);
    settle(file("bundle.crt"));
    Mounted bundle(file("bundle.crt"), bundle_path_);
    WithoutModeOverride as_any_user;
    ASSERT_TRUE(trusted()) << auth_last_error();

    ASSERT_EQ(chmod(file("bundle.crt").c_str(), 0), 0);
    EXPECT_FALSE(trusted());
    // libcurl's error 77, worded as libcurl words it when it loads the
    // bundle itself.
    EXPECT_TRUE(failed_as_libcurl_does(CURLE_SSL_CACERT_BADFILE));
    ASSERT_EQ(chmod(file("bundle.crt").c_str(), 0644), 0);
    EXPECT_TRUE(trusted()) << auth_last_error();
}

// The test CA's file in a CA directory (whose bundle does not hold it) is
// removed, or replaced by the CA re-keyed and back: the next call sees the
// directory as it is, as libcurl's own loading does.
TEST_F(TrustStore, FollowsTheCaDirectory) {
    const std::string directory = libcurl_default(CURLINFO_CAPATH);
    ASSERT_EQ(bundle_path_.rfind(directory + "/", 0), 0u) << "the bundle is not in the CA path";
    ASSERT_EQ(mkdir(file("certs").c_str(), 0755), 0);
    write_file(file("certs") + bundle_path_.substr(directory.size()), without_test_ca_);
    const std::string root = file("certs") + "/" + hashed_name(test_ca_);
    write_file(root, test_ca_);
    settle(file("certs"));
    Mounted certs(file("certs"), directory);
    ASSERT_TRUE(trusted()) << auth_last_error();

    // Removed.
    ASSERT_EQ(unlink(root.c_str()), 0);
    EXPECT_FALSE(trusted());
    expect_untrusted();

    // Re-keyed: same subject, another key, which did not sign the server's
    // certificate.
    write_file(file("rekeyed.pem"), rekeyed(test_ca_, work_));
    ASSERT_EQ(rename(file("rekeyed.pem").c_str(), root.c_str()), 0);
    EXPECT_FALSE(trusted());
    EXPECT_TRUE(failed_as_libcurl_does(CURLE_PEER_FAILED_VERIFICATION));

    // And back to the key that did: found.
    settle(file("certs"));
    write_file(file("test-ca.pem"), test_ca_);
    ASSERT_EQ(rename(file("test-ca.pem").c_str(), root.c_str()), 0);
    EXPECT_TRUE(trusted()) << auth_last_error();
}

}  // namespace
