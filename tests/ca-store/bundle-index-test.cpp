// SPDX-License-Identifier: MIT
// The CA store, whose bundle certificates are decoded as chains ask for
// them, trusts exactly what a store that OpenSSL filled from the whole
// bundle and then the CA directory trusts (as libcurl loads them, and as
// `openssl verify -CAfile -CApath` does): each chain gets the same verdict,
// error, depth and chain from both, under the verification flags libcurl
// sets, and a malformed bundle is refused (or taken) by both alike.
//
// The certificates are made here, with keys that live only in the test.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bundle-index.h"
#include "ca-store.h"
#include "owned.h"

using namespace auth_client;

namespace {

using Bio = Owned<BIO, BIO_free>;
using Certificate = Owned<X509, X509_free>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Name = Owned<X509_NAME, X509_NAME_free>;
using Store = Owned<X509_STORE, X509_STORE_free>;
using StoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using Extension = Owned<X509_EXTENSION, X509_EXTENSION_free>;
// sk_X509_free is a macro.
void free_chain(STACK_OF(X509) * chain) { sk_X509_free(chain); }
using Chain = Owned<STACK_OF(X509), free_chain>;

constexpr long kDay = 24 * 60 * 60;

Key new_key() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) throw std::runtime_error("cannot make a key");
    return key;
}

// A name of one common name, written as `type` (MBSTRING_UTF8 gives a
// UTF8String, V_ASN1_PRINTABLESTRING a PrintableString).
struct Attribute {
    const char *field;
    std::string value;
    int type = MBSTRING_UTF8;
    // Part of the previous attribute's relative name rather than one of its own.
    bool joins_previous = false;
};

Name name_of(const std::vector<Attribute> &attributes) {
    Name made(X509_NAME_new());
    for (const Attribute &a : attributes) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(a.value.data());
        if (!made || X509_NAME_add_entry_by_txt(made.get(), a.field, a.type, bytes,
                                                static_cast<int>(a.value.size()), -1,
                                                a.joins_previous ? -1 : 0) != 1)
            throw std::runtime_error("cannot make a name");
    }
    return made;
}

Name name(const char *common_name, int type = MBSTRING_UTF8) {
    return name_of({{"CN", common_name, type}});
}

struct Issue {
    const char *subject;
    EVP_PKEY *key;
    // The issuer and its key; NULL for a self-signed certificate.
    const X509 *issuer = nullptr;
    EVP_PKEY *issuer_key = nullptr;
    bool ca = true;
    bool key_ids = true;
    // Validity, in days from now.
    long from = -1, to = 30;
    // The issuer's name written otherwise than in the issuer's certificate.
    const X509_NAME *issuer_name = nullptr;
    // A subject other than one common name of `subject`.
    const X509_NAME *subject_name = nullptr;
};

void add_extension(X509 *certificate, X509V3_CTX &context, int nid, const char *value) {
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
        throw std::runtime_error("cannot add an extension");
}

Certificate issue(const Issue &what) {
    static long serial = 1;
    Certificate made(X509_new());
    X509 *x = made.get();
    Name subject =
        what.subject_name != nullptr ? Name(X509_NAME_dup(what.subject_name)) : name(what.subject);
    X509 *issuer = what.issuer != nullptr ? const_cast<X509 *>(what.issuer) : x;
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    X509_set_subject_name(x, subject.get());
    X509_set_issuer_name(
        x, what.issuer_name != nullptr ? what.issuer_name : X509_get_subject_name(issuer));
    X509_gmtime_adj(X509_getm_notBefore(x), what.from * kDay);
    X509_gmtime_adj(X509_getm_notAfter(x), what.to * kDay);
    X509_set_pubkey(x, what.key);
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, x, nullptr, nullptr, 0);
    add_extension(x, context, NID_basic_constraints, what.ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (what.ca) add_extension(x, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (what.key_ids) {
        add_extension(x, context, NID_subject_key_identifier, "hash");
        if (what.issuer != nullptr)
            add_extension(x, context, NID_authority_key_identifier, "keyid");
    }
    EVP_PKEY *signer = what.issuer_key != nullptr ? what.issuer_key : what.key;
    if (X509_sign(x, signer, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
    return made;
}

std::string der(const X509 *certificate) {
    unsigned char *bytes = nullptr;
    int length = i2d_X509(certificate, &bytes);
    if (length <= 0) throw std::runtime_error("cannot encode a certificate");
    std::string encoded(reinterpret_cast<char *>(bytes), length);
    OPENSSL_free(bytes);
    return encoded;
}

std::string pem_block(const char *type, const std::string &bytes) {
    Bio out(BIO_new(BIO_s_mem()));
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    PEM_write_bio(out.get(), type, "", data, static_cast<long>(bytes.size()));
    char *text = nullptr;
    long length = BIO_get_mem_data(out.get(), &text);
    return std::string(text, length);
}

std::string pem(const X509 *certificate) { return pem_block("CERTIFICATE", der(certificate)); }

std::string der_length(std::size_t length) {
    if (length < 0x80) return std::string(1, static_cast<char>(length));
    std::string bytes;
    for (std::size_t n = length; n > 0; n >>= 8)
        bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
    return static_cast<char>(0x80 | bytes.size()) + bytes;
}

std::string tlv(unsigned char tag, const std::string &content) {
    return static_cast<char>(tag) + der_length(content.size()) + content;
}

// A name of one relative name holding `attributes`, in the order given (in
// DER, OpenSSL would sort them), each an attribute's object and a UTF8String.
std::string relative_name_der(const std::vector<std::pair<std::string, std::string>> &attributes) {
    std::string set;
    for (const auto &[object, value] : attributes)
        set += tlv(0x30, tlv(0x06, object) + tlv(0x0c, value));
    return tlv(0x30, tlv(0x31, set));
}

const std::string kCommonNameObject = "\x55\x04\x03", kOrganizationObject = "\x55\x04\x0a";

Certificate certificate_of(const std::string &bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    Certificate decoded(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    if (!decoded) throw std::runtime_error("cannot decode a certificate");
    return decoded;
}

// `certificate`'s DER with its issuer (`field` 3) or subject (`field` 5)
// replaced by the name `name`, signed again by `signer` when it is given.
std::string with_name(const X509 *certificate, int field, const std::string &name,
                      EVP_PKEY *signer = nullptr) {
    std::string bytes = der(certificate);
    // Where the content of the element at `at` starts, and its length.
    auto content_at = [&](std::size_t at) {
        auto first = static_cast<unsigned char>(bytes[at + 1]);
        std::size_t count = first < 0x80 ? 0 : first & 0x7f, length = first < 0x80 ? first : 0;
        for (std::size_t n = 0; n < count; ++n)
            length = length << 8 | static_cast<unsigned char>(bytes[at + 2 + n]);
        return std::pair<std::size_t, std::size_t>{at + 2 + count, length};
    };
    auto [content, content_length] = content_at(0);
    auto [fields, fields_length] = content_at(content);
    std::size_t at = fields;
    for (int n = 0; n < field; ++n) {
        auto [start, length] = content_at(at);
        at = start + length;
    }
    auto [old_start, old_length] = content_at(at);
    std::size_t old_end = old_start + old_length;
    std::string tbs = bytes.substr(fields, at - fields) + name +
                      bytes.substr(old_end, fields + fields_length - old_end);
    std::string made = tlv(0x30, tlv(0x30, tbs) + bytes.substr(fields + fields_length));
    if (signer == nullptr) return made;
    // The name keeps the encoding it was read with when signed again.
    Certificate decoded = certificate_of(made);
    if (X509_sign(decoded.get(), signer, EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign again");
    return der(decoded.get());
}

// Two common names whose subjects OpenSSL hashes alike (X509_NAME_hash_ex),
// found by trying names in turn; the tests check that they still collide.
constexpr const char *kCollidingNames[] = {"Test Collision 30056", "Test Collision 11951"};

// Every certificate the chains below are made of.
struct Pki {
    Key a_key = new_key(), b_key = new_key(), leaf_key = new_key();
    // Root A, self-signed and cross-signed by root B.
    Certificate b = issue({"Test Root B", b_key.get()});
    Certificate a = issue({"Test Root A", a_key.get()});
    Certificate a_by_b = issue({"Test Root A", a_key.get(), b.get(), b_key.get()});
    Certificate a_leaf = issue({"leaf of A", leaf_key.get(), a.get(), a_key.get(), false});
    // Root R with two keys and no key identifiers.
    Key r1_key = new_key(), r2_key = new_key();
    Certificate r1 = issue({"Test Root R", r1_key.get(), nullptr, nullptr, true, false});
    Certificate r2 = issue({"Test Root R", r2_key.get(), nullptr, nullptr, true, false});
    Certificate r2_leaf =
        issue({"leaf of R", leaf_key.get(), r2.get(), r2_key.get(), false, false});
    // Root T, expired and renewed with the same key.
    Key t_key = new_key();
    Certificate t_expired =
        issue({"Test Root T", t_key.get(), nullptr, nullptr, true, true, -20, -10});
    Certificate t = issue({"Test Root T", t_key.get()});
    Certificate t_leaf = issue({"leaf of T", leaf_key.get(), t.get(), t_key.get(), false});
    // Roots whose name the leaf's issuer field writes in another string type.
    Key s_key = new_key();
    Certificate s_utf8 = issue({"Test Root S", s_key.get()});
    Name s_printable = name("Test Root S", V_ASN1_PRINTABLESTRING);
    Certificate s_leaf = issue({"leaf of S", leaf_key.get(), s_utf8.get(), s_key.get(), false, true,
                                -1, 30, s_printable.get()});
    // Root I, an intermediate below it, and a leaf below that.
    Key i_key = new_key(), intermediate_key = new_key();
    Certificate i = issue({"Test Root I", i_key.get()});
    Certificate intermediate =
        issue({"Test Intermediate", intermediate_key.get(), i.get(), i_key.get()});
    Certificate i_leaf =
        issue({"leaf of I", leaf_key.get(), intermediate.get(), intermediate_key.get(), false});
    // Root C, whose name the leaf's issuer field writes in other case and
    // spacing.
    Key c_key = new_key();
    Certificate c = issue({"Test Root C", c_key.get()});
    Name c_respaced = name("  test   ROOT c ", V_ASN1_PRINTABLESTRING);
    Certificate c_leaf = issue(
        {"leaf of C", leaf_key.get(), c.get(), c_key.get(), false, true, -1, 30, c_respaced.get()});
    // Root M, one relative name of two attributes, which the leaf's issuer
    // field gives in the other order.
    Key m_key = new_key();
    Name m_name = name_of({{"O", "Test Org M"}, {"CN", "Test Root M", MBSTRING_UTF8, true}});
    Certificate m =
        issue({"", m_key.get(), nullptr, nullptr, true, true, -1, 30, nullptr, m_name.get()});
    Certificate m_leaf = certificate_of(
        with_name(issue({"leaf of M", leaf_key.get(), m.get(), m_key.get(), false}).get(), 3,
                  relative_name_der(
                      {{kCommonNameObject, "Test Root M"}, {kOrganizationObject, "Test Org M"}}),
                  m_key.get()));
    // Roots K and K2, whose names differ only in a space.
    Key k_key = new_key(), k2_key = new_key();
    Certificate k = issue({"Test Root K", k_key.get()});
    Certificate k2 = issue({"TestRoot K", k2_key.get()});
    Certificate k_leaf = issue({"leaf of K", leaf_key.get(), k.get(), k_key.get(), false});
    Certificate k2_leaf = issue({"leaf of K2", leaf_key.get(), k2.get(), k2_key.get(), false});
    // Root P, an intermediate Q below it and a leaf below that; P again,
    // expired, and re-keyed, as a CA directory's chain file may hold it
    // beside an older Q (re-keyed).
    Key p_key = new_key(), p2_key = new_key(), q_key = new_key(), q2_key = new_key();
    Certificate p = issue({"Test Root P", p_key.get()});
    Certificate p_expired =
        issue({"Test Root P", p_key.get(), nullptr, nullptr, true, true, -20, -10});
    Certificate p_rekeyed = issue({"Test Root P", p2_key.get()});
    Certificate q = issue({"Test Intermediate Q", q_key.get(), p.get(), p_key.get()});
    Certificate q_old = issue({"Test Intermediate Q", q2_key.get(), p.get(), p_key.get()});
    Certificate q_leaf = issue({"leaf of Q", leaf_key.get(), q.get(), q_key.get(), false});
    // The same without key identifiers: root N with two keys, intermediate O.
    Key n_key = new_key(), n2_key = new_key(), o_key = new_key(), o2_key = new_key();
    Certificate n = issue({"Test Root N", n_key.get(), nullptr, nullptr, true, false});
    Certificate n_rekeyed = issue({"Test Root N", n2_key.get(), nullptr, nullptr, true, false});
    Certificate o = issue({"Test Intermediate O", o_key.get(), n.get(), n_key.get(), true, false});
    Certificate o_old =
        issue({"Test Intermediate O", o2_key.get(), n.get(), n_key.get(), true, false});
    Certificate o_leaf = issue({"leaf of O", leaf_key.get(), o.get(), o_key.get(), false, false});
    // A root and an intermediate below it whose subjects hash alike (so a CA
    // directory holds them under one hash), and the root expired.
    Key x_key = new_key(), y_key = new_key(), y2_key = new_key();
    Certificate x = issue({kCollidingNames[0], x_key.get()});
    Certificate x_expired =
        issue({kCollidingNames[0], x_key.get(), nullptr, nullptr, true, true, -20, -10});
    Certificate y = issue({kCollidingNames[1], y_key.get(), x.get(), x_key.get()});
    Certificate y_old = issue({kCollidingNames[1], y2_key.get(), x.get(), x_key.get()});
    Certificate y_leaf = issue({"leaf of Y", leaf_key.get(), y.get(), y_key.get(), false});
};

const Pki &pki() {
    static const Pki made;
    return made;
}

// What verifying a chain gave.
struct Verdict {
    int result = 0;
    int error = 0;
    int depth = 0;
    std::vector<std::string> chain;
    // What the verification left on OpenSSL's error queue, which libcurl
    // reads for its messages.
    std::vector<unsigned long> errors;

    bool operator==(const Verdict &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Verdict &v) {
    return out << "result " << v.result << ", error " << v.error << " ("
               << X509_verify_cert_error_string(v.error) << "), depth " << v.depth << ", "
               << v.chain.size() << " certificates, " << v.errors.size() << " queued errors";
}

// `leaf` verified against `store` with `untrusted` as libcurl's TLS
// handshake has OpenSSL verify it.
Verdict verify(X509_STORE *store, const X509 *leaf, const std::vector<const X509 *> &untrusted) {
    Chain others(sk_X509_new_null());
    for (const X509 *certificate : untrusted)
        sk_X509_push(others.get(), const_cast<X509 *>(certificate));
    StoreContext context(X509_STORE_CTX_new());
    X509_STORE_CTX_init(context.get(), store, const_cast<X509 *>(leaf), others.get());
    X509_STORE_CTX_set_default(context.get(), "ssl_server");
    Verdict verdict;
    verdict.result = X509_verify_cert(context.get());
    verdict.error = X509_STORE_CTX_get_error(context.get());
    verdict.depth = X509_STORE_CTX_get_error_depth(context.get());
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(context.get());
    for (int n = 0; chain != nullptr && n < sk_X509_num(chain); ++n)
        verdict.chain.push_back(der(sk_X509_value(chain, n)));
    while (unsigned long error = ERR_get_error()) verdict.errors.push_back(error);
    return verdict;
}

class BundleIndex : public testing::Test {
protected:
    void SetUp() override {
        char directory[] = "/tmp/bundle-index-XXXXXX";
        ASSERT_NE(mkdtemp(directory), nullptr);
        work_ = directory;
    }
    void TearDown() override { std::system(("rm -rf " + work_).c_str()); }

    std::string write(const std::string &name, const std::string &text) const {
        std::string path = work_ + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    // A CA directory of `files`, each a chain of certificates under the
    // subject hash of its first, as OpenSSL's lookup finds it.
    std::string directory(const std::vector<std::vector<const X509 *>> &files) const {
        std::string path = work_ + "/certs";
        if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
        std::map<unsigned long, int> taken;
        for (const auto &chain : files) {
            unsigned long hash = X509_subject_name_hash(const_cast<X509 *>(chain.front()));
            char file[32];
            std::snprintf(file, sizeof file, "certs/%08lx.%d", hash, taken[hash]++);
            std::string text;
            for (const X509 *certificate : chain) text += pem(certificate);
            write(file, text);
        }
        return path;
    }

    // A store filled the old way (OpenSSL's loader, as libcurl fills its
    // own) or by the CA store, with the flags libcurl sets; NULL when the
    // bundle is refused.
    static Store load(bool on_demand, const std::string &bundle, const std::string &directory) {
        Store store;
        if (on_demand) {
            CaStore ca;
            X509_STORE *current =
                ca.current(bundle.c_str(), directory.empty() ? nullptr : directory.c_str());
            if (current != nullptr && X509_STORE_up_ref(current) == 1) store.reset(current);
        } else {
            store.reset(X509_STORE_new());
            if (X509_STORE_load_file(store.get(), bundle.c_str()) != 1 ||
                (!directory.empty() && X509_STORE_load_path(store.get(), directory.c_str()) != 1))
                store.reset();
        }
        ERR_clear_error();
        if (store)
            X509_STORE_set_flags(store.get(),
                                 X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
        return store;
    }

    std::string work_;
};

struct ChainCase {
    const char *name;
    std::vector<const X509 *> bundle;
    // The CA directory's files, each a chain of certificates.
    std::vector<std::vector<const X509 *>> directory;
    const X509 *leaf;
    std::vector<const X509 *> untrusted;
};

std::vector<ChainCase> chain_cases() {
    const Pki &p = pki();
    return {
        {"cross-signed root, cross-signed first",
         {p.a_by_b.get(), p.a.get(), p.b.get()},
         {},
         p.a_leaf.get(),
         {}},
        {"cross-signed root, self-signed first",
         {p.b.get(), p.a.get(), p.a_by_b.get()},
         {},
         p.a_leaf.get(),
         {}},
        {"cross-signed root alone", {p.a_by_b.get()}, {}, p.a_leaf.get(), {}},
        {"cross-signed root in the chain", {p.b.get()}, {}, p.a_leaf.get(), {p.a_by_b.get()}},
        {"re-keyed root, old key first", {p.r1.get(), p.r2.get()}, {}, p.r2_leaf.get(), {}},
        {"re-keyed root, new key first", {p.r2.get(), p.r1.get()}, {}, p.r2_leaf.get(), {}},
        {"re-keyed root, old key alone", {p.r1.get()}, {}, p.r2_leaf.get(), {}},
        {"expired root first", {p.t_expired.get(), p.t.get()}, {}, p.t_leaf.get(), {}},
        {"valid root first", {p.t.get(), p.t_expired.get()}, {}, p.t_leaf.get(), {}},
        {"expired root alone", {p.t_expired.get()}, {}, p.t_leaf.get(), {}},
        {"issuer in another string type", {p.s_utf8.get()}, {}, p.s_leaf.get(), {}},
        {"intermediate as the anchor", {p.intermediate.get()}, {}, p.i_leaf.get(), {}},
        {"intermediate sent by the server",
         {p.i.get()},
         {},
         p.i_leaf.get(),
         {p.intermediate.get()}},
        {"intermediate missing", {p.i.get()}, {}, p.i_leaf.get(), {}},
        {"leaf in the bundle", {p.i_leaf.get()}, {}, p.i_leaf.get(), {}},
        {"root only in the CA directory", {p.b.get()}, {{p.a.get()}}, p.a_leaf.get(), {}},
        {"root in neither", {p.b.get()}, {{p.t.get()}}, p.a_leaf.get(), {}},
        {"bundle root re-keyed in the directory",
         {p.r2.get()},
         {{p.r1.get()}},
         p.r2_leaf.get(),
         {}},
        {"directory root re-keyed in the bundle",
         {p.r1.get()},
         {{p.r2.get()}},
         p.r2_leaf.get(),
         {}},
        // A directory file found for the intermediate's subject (holding an
        // older intermediate) brings in a root of a bundle root's subject: the
        // bundle's comes first all the same, as when the bundle is loaded whole.
        {"chain file with the bundle root expired",
         {p.p.get()},
         {{p.q_old.get(), p.p_expired.get()}},
         p.q_leaf.get(),
         {p.q.get()}},
        {"chain file with the bundle root re-keyed",
         {p.p.get()},
         {{p.q_old.get(), p.p_rekeyed.get()}},
         p.q_leaf.get(),
         {p.q.get()}},
        {"chain file with the bundle root expired and re-keyed",
         {p.p.get()},
         {{p.q_old.get(), p.p_rekeyed.get(), p.p_expired.get()}},
         p.q_leaf.get(),
         {p.q.get()}},
        {"chain file with the intermediate itself",
         {p.p.get()},
         {{p.q.get(), p.p_expired.get()}},
         p.q_leaf.get(),
         {}},
        {"chain file without key identifiers, the bundle's root the signer",
         {p.n.get()},
         {{p.o_old.get(), p.n_rekeyed.get()}},
         p.o_leaf.get(),
         {p.o.get()}},
        {"chain file without key identifiers, the directory's root the signer",
         {p.n_rekeyed.get()},
         {{p.o_old.get(), p.n.get()}},
         p.o_leaf.get(),
         {p.o.get()}},
        // Two subjects that hash alike, each in a file of its own under the
        // one hash: a lookup of either brings in both.
        {"subjects hashed alike, the bundle root expired",
         {p.x.get()},
         {{p.y_old.get()}, {p.x_expired.get()}},
         p.y_leaf.get(),
         {p.y.get()}},
        {"subjects hashed alike, the expired root's file first",
         {p.x.get()},
         {{p.x_expired.get()}, {p.y_old.get()}},
         p.y_leaf.get(),
         {p.y.get()}},
        {"subjects hashed alike, the intermediate's file alone",
         {p.x.get()},
         {{p.y_old.get()}},
         p.y_leaf.get(),
         {p.y.get()}},
        {"issuer in another case and spacing", {p.c.get()}, {}, p.c_leaf.get(), {}},
        {"relative name of two attributes, in another order", {p.m.get()}, {}, p.m_leaf.get(), {}},
        {"names alike but for a space", {p.k2.get(), p.k.get()}, {}, p.k_leaf.get(), {}},
        {"name alike but for a space alone", {p.k2.get()}, {}, p.k_leaf.get(), {}},
        {"every root, in one order",
         {p.a.get(), p.b.get(), p.r1.get(), p.t.get(), p.s_utf8.get(), p.i.get(), p.c.get(),
          p.m.get(), p.k.get(), p.k2.get()},
         {},
         p.i_leaf.get(),
         {p.intermediate.get()}},
        {"every root, reordered",
         {p.k2.get(), p.k.get(), p.m.get(), p.c.get(), p.i.get(), p.s_utf8.get(), p.t.get(),
          p.r1.get(), p.b.get(), p.a.get()},
         {},
         p.i_leaf.get(),
         {p.intermediate.get()}},
    };
}

TEST_F(BundleIndex, EveryChainGetsTheVerdictOfTheFullyLoadedStore) {
    const Pki &p = pki();
    ASSERT_EQ(X509_subject_name_hash(p.x.get()), X509_subject_name_hash(p.y.get()))
        << "the colliding names no longer collide";
    for (const ChainCase &c : chain_cases()) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const X509 *certificate : c.bundle) text += pem(certificate);
        std::string bundle = write("bundle.pem", text);
        std::string certs = c.directory.empty() ? "" : directory(c.directory);
        Store old_way = load(false, bundle, certs);
        Store on_demand = load(true, bundle, certs);
        ASSERT_TRUE(old_way && on_demand);
        // The bundle was indexed, not loaded: nothing is decoded yet.
        EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(on_demand.get())), 0);
        // The chain, then every other leaf, each twice: the second time
        // finds what the first decoded into the store.
        std::vector<const X509 *> leaves = {
            c.leaf,         p.a_leaf.get(), p.r2_leaf.get(), p.t_leaf.get(), p.s_leaf.get(),
            p.i_leaf.get(), p.c_leaf.get(), p.m_leaf.get(),  p.k_leaf.get(), p.k2_leaf.get(),
            p.q_leaf.get(), p.o_leaf.get(), p.y_leaf.get()};
        for (int round = 0; round < 2; ++round) {
            for (const X509 *leaf : leaves) {
                const auto &untrusted = leaf == c.leaf ? c.untrusted : std::vector<const X509 *>{};
                Verdict expected = verify(old_way.get(), leaf, untrusted);
                EXPECT_EQ(verify(on_demand.get(), leaf, untrusted), expected);
            }
        }
        std::system(("rm -rf " + work_ + "/certs").c_str());
    }
}

// `pem`'s DER with `edit` applied to it, as PEM again.
template <typename Edit>
std::string edited(const X509 *certificate, Edit edit) {
    std::string bytes = der(certificate);
    edit(bytes);
    return pem_block("CERTIFICATE", bytes);
}

// The offset of the last element of `bytes` that is a BIT STRING running to
// its end (a certificate's signature).
std::size_t signature_tag(const std::string &bytes) {
    for (std::size_t at = bytes.size() - 2; at > 0; --at) {
        if (bytes[at] == 0x03 && static_cast<unsigned char>(bytes[at + 1]) == bytes.size() - at - 2)
            return at;
    }
    throw std::runtime_error("no signature found");
}

// `bytes` with the first `from` in it made `to`.
std::string patch(const std::string &bytes, const std::string &from, const std::string &to) {
    std::size_t at = bytes.find(from);
    if (at == std::string::npos || from.size() != to.size()) throw std::runtime_error("no " + from);
    return std::string(bytes).replace(at, from.size(), to);
}

// A leaf of root I whose key's algorithm is the object `oid`.
std::string leaf_with_key_algorithm(const Pki &p, const std::string &oid) {
    Certificate leaf =
        issue({"leaf of a long algorithm", p.leaf_key.get(), p.i.get(), p.i_key.get(), false});
    ASN1_OBJECT *algorithm = OBJ_txt2obj(oid.c_str(), 1);
    auto *bits = static_cast<unsigned char *>(OPENSSL_zalloc(1));
    if (algorithm == nullptr || bits == nullptr ||
        X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(leaf.get()), algorithm, V_ASN1_UNDEF, nullptr,
                               bits, 1) != 1 ||
        X509_sign(leaf.get(), p.i_key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot give a leaf another key algorithm");
    return der(leaf.get());
}

// The object identifier 1.2 followed by arcs 1 until it is `length` bytes long.
std::string long_oid(std::size_t length) {
    std::string text = "1.2";
    for (std::size_t n = 1; n < length; ++n) text += ".1";
    return text;
}

TEST_F(BundleIndex, MalformedBundlesAreRefusedOrTakenAlike) {
    const Pki &p = pki();
    const std::string root = pem(p.i.get()), intermediate = pem(p.intermediate.get());
    const std::string good = root + intermediate;
    const std::string root_der = der(p.i.get());
    struct Malformed {
        const char *name;
        std::string text;
    };
    auto replace_all = [](std::string text, const std::string &from, const std::string &to) {
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
        return text;
    };
    // The root with its base64 in lines of 76 characters.
    std::string body = replace_all(root.substr(28, root.size() - 28 - 26), "\n", "");
    std::string wide = "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t at = 0; at < body.size(); at += 76) wide += body.substr(at, 76) + "\n";
    wide += "-----END CERTIFICATE-----\n";
    auto block = [](const std::string &bytes) { return pem_block("CERTIFICATE", bytes); };
    // A leaf of root I with the subject `subject`.
    auto leaf_named = [&](const X509_NAME *subject) {
        return der(issue({"", p.leaf_key.get(), p.i.get(), p.i_key.get(), false, true, -1, 30,
                          nullptr, subject})
                       .get());
    };
    Name bmp = name_of({{"CN", std::string("\0A\0B", 4), V_ASN1_BMPSTRING}});
    Name numeric = name("31415", V_ASN1_NUMERICSTRING), empty(X509_NAME_new());
    const std::string huge_name =
        relative_name_der({{kOrganizationObject, std::string(1100 * 1000, 'o')}});
    const std::vector<Malformed> cases = {
        {"empty", ""},
        {"text alone", "# no certificate here\n"},
        {"text around the blocks", "# roots\n" + root + "between\n" + intermediate + "after\n"},
        {"garbled base64", root.substr(0, 100) + "@@@@" + root.substr(104) + intermediate},
        {"truncated in a block", good.substr(0, good.size() - 100)},
        {"truncated before its end line", good.substr(0, good.size() - 26)},
        {"end line of another type",
         root + intermediate.substr(0, intermediate.size() - 26) + "-----END X509 CRL-----\n"},
        {"corrupted signature tag",
         root + edited(p.intermediate.get(), [](std::string &b) { b[signature_tag(b)] = 0x04; })},
        {"corrupted outer length",
         edited(p.i.get(), [](std::string &b) { b[3] = static_cast<char>(b[3] + 1); }) +
             intermediate},
        {"bytes after the certificate",
         pem_block("CERTIFICATE", root_der + "trailing") + intermediate},
        {"a subject that is not UTF-8",
         root + block(patch(der(p.i_leaf.get()), "leaf of I", "leaf of \xff"))},
        {"an issuer that is not UTF-8",
         root + block(patch(der(p.intermediate.get()), "Test Root I", "Test Root \xff"))},
        {"a subject in a BMPString holding half a surrogate pair",
         root + block(patch(leaf_named(bmp.get()), std::string("\x1e\x04\0A\0B", 6),
                            std::string("\x1e\x04\xd8\0\0B", 6)))},
        {"a subject in a NumericString", root + block(leaf_named(numeric.get()))},
        {"an empty subject", root + block(leaf_named(empty.get()))},
        {"a key algorithm of 500 bytes", root + block(leaf_with_key_algorithm(p, long_oid(500)))},
        {"a key algorithm of 600 bytes", root + block(leaf_with_key_algorithm(p, long_oid(600)))},
        {"a subject of over a megabyte",
         root + block(with_name(p.i_leaf.get(), 5, huge_name)) + intermediate},
        {"undecodable public key", root + edited(p.intermediate.get(),
                                                 [](std::string &b) {
                                                     std::size_t point =
                                                         b.find(std::string("\x03\x42\x00\x04", 4));
                                                     if (point == std::string::npos)
                                                         throw std::runtime_error("no key");
                                                     b[point + 3] = 0x07;
                                                 })},
        {"CR LF line ends", replace_all(good, "\n", "\r\n")},
        {"no line end at the end", good.substr(0, good.size() - 1)},
        {"a blank line in a block", root.substr(0, 200) + "\n" + root.substr(200) + intermediate},
        {"base64 lines of 76 characters", wide + intermediate},
        {"a space after a base64 line", replace_all(root, "\n", " \n") + intermediate},
        {"padding inside the base64", root.substr(0, 100) + "=" + root.substr(101) + intermediate},
        {"an empty block", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n" + good},
        {"a stray end line", root + "-----END CERTIFICATE-----\n" + intermediate},
        {"a block start past a long line's 255th byte", std::string(255, '#') + good},
        {"a block start inside a short line", "# " + good},
        {"not a certificate", pem_block("CERTIFICATE", "\x30\x03\x02\x01\x01") + root},
        {"a duplicate", root + intermediate + root},
        {"a trusted certificate",
         root + pem_block("TRUSTED CERTIFICATE", der(p.intermediate.get()))},
        {"an old-style label", pem_block("X509 CERTIFICATE", root_der) + intermediate},
        {"a private key", root + pem_block("PRIVATE KEY", "\x30\x03\x02\x01\x00") + intermediate},
        {"an unknown block", root + pem_block("SOMETHING ELSE", "x") + intermediate},
        {"a PEM header", "-----BEGIN CERTIFICATE-----\nComment: a root\n\n" +
                             root.substr(root.find('\n') + 1) + intermediate},
        {"an encrypted block",
         "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n"
         "DEK-Info: AES-128-CBC,00000000000000000000000000000000\n\n" +
             root.substr(root.find('\n') + 1)},
    };
    for (const Malformed &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bundle = write("bundle.pem", c.text);
        Store old_way = load(false, bundle, "");
        Store on_demand = load(true, bundle, "");
        EXPECT_EQ(on_demand != nullptr, old_way != nullptr);
        if (old_way && on_demand) {
            for (const std::vector<const X509 *> &untrusted :
                 {std::vector<const X509 *>{}, {p.intermediate.get()}}) {
                EXPECT_EQ(verify(on_demand.get(), p.i_leaf.get(), untrusted),
                          verify(old_way.get(), p.i_leaf.get(), untrusted));
            }
        }
    }
    // A bundle that cannot be opened is refused by both.
    EXPECT_FALSE(load(false, work_ + "/missing.pem", ""));
    EXPECT_FALSE(load(true, work_ + "/missing.pem", ""));
}

}  // namespace
