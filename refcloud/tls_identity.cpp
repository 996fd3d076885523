/*
 * Builds a throwaway certificate authority and a server certificate signed by it, all in memory.
 * MakeTlsIdentity finishes and signs the CA first, because the server certificate takes its issuer
 * name and key identifier from it. Each certificate gets its names and extensions before
 * X509_sign, since the signature covers them. Fail turns OpenSSL errors into exceptions, and the
 * smart pointers free whatever was made so far.
 */
#include "tls_identity.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace refcloud {

void X509Deleter::operator()(X509* x) const { X509_free(x); }
void PKeyDeleter::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

namespace {

// Reports the earliest error in this thread's OpenSSL queue and removes it from there.
[[noreturn]] void Fail(const std::string& what) {
    char buffer[256] = {};
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    throw std::runtime_error("TLS identity: " + what + ": " + buffer);
}

// Something must precede the suffix: "a.localhost" passes, while ".localhost" and "notlocalhost"
// do not.
bool IsLoopbackName(const std::string& name) {
    static const std::string kSuffix = ".localhost";
    return name == "localhost" ||
           (name.size() > kSuffix.size() &&
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
}

std::unique_ptr<EVP_PKEY, PKeyDeleter> NewKey() {
    std::unique_ptr<EVP_PKEY, PKeyDeleter> key(EVP_EC_gen("P-256"));
    if (!key) Fail("key generation");
    return key;
}

void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
    if (!ext) Fail("extension " + value);
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding worked; -1
    // appends it at the end.
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (!ok) Fail("adding extension " + value);
}

std::unique_ptr<X509, X509Deleter> NewCertificate(EVP_PKEY* subjectKey, const std::string& cn) {
    std::unique_ptr<X509, X509Deleter> cert(X509_new());
    if (!cert) Fail("certificate");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    // A random 127-bit serial: certificates of successive runs never share one.
    BIGNUM* serial = BN_new();
    if (!serial || !BN_rand(serial, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()))) {
        // BN_free accepts null, so this also covers a failed BN_new.
        BN_free(serial);
        Fail("serial");
    }
    BN_free(serial);
    // Backdated an hour so a client clock slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Valid for 30 days, or 2592000 seconds, from now; a server running longer than that presents
    // an expired certificate.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    // The certificate takes its own reference to the key, so the caller still owns the one it
    // passed.
    X509_set_pubkey(cert.get(), subjectKey);
    // This points at the name inside the certificate, so the entries added below change it in
    // place and it must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("halvane-cloud"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    return cert;
}

}  // namespace

TlsIdentity MakeTlsIdentity(const std::vector<std::string>& extraDnsNames) {
    std::string san = "IP:127.0.0.1,DNS:localhost,DNS:*.localhost";
    for (const auto& name : extraDnsNames) {
        if (!IsLoopbackName(name)) {
            throw std::runtime_error("TLS identity: host name outside .localhost: " + name);
        }
        // OpenSSL does not let "*.localhost" cover names directly under a single-label
        // parent, so each such host is named explicitly.
        san += ",DNS:" + name;
    }

    TlsIdentity identity;
    auto caKey = NewKey();
    identity.caCertificate = NewCertificate(caKey.get(), "halvane-cloud development CA");
    X509* ca = identity.caCertificate.get();
    // Issuer and subject are the same name, as a self-signed root requires.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, ca, ca, nullptr, nullptr, 0);
        // A path length of 0 lets this CA sign server certificates but no further CA below it.
        AddExtension(ca, &ctx, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        AddExtension(ca, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The identifier is a hash of the public key, which NewCertificate has already set.
        AddExtension(ca, &ctx, NID_subject_key_identifier, "hash");
        // A DNS constraint also covers names below it, so "localhost" permits "clsv3.localhost";
        // the full mask permits the single address 127.0.0.1.
        AddExtension(ca, &ctx, NID_name_constraints,
                     "critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost");
        if (!X509_sign(ca, caKey.get(), EVP_sha256())) Fail("signing the CA");
    }

    identity.serverKey = NewKey();
    identity.serverCertificate = NewCertificate(identity.serverKey.get(), "localhost");
    X509* leaf = identity.serverCertificate.get();
    X509_set_issuer_name(leaf, X509_get_subject_name(ca));
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The issuer is now the CA and the subject the server certificate, which tells the two key
        // identifier extensions below whose key to use.
        X509V3_set_ctx(&ctx, ca, leaf, nullptr, nullptr, 0);
        AddExtension(leaf, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(leaf, &ctx, NID_key_usage, "critical,digitalSignature");
        AddExtension(leaf, &ctx, NID_ext_key_usage, "serverAuth");
        AddExtension(leaf, &ctx, NID_subject_key_identifier, "hash");
        // Copied from the CA's subject key identifier, so the CA must have that extension by now;
        // "always" makes a missing one an error.
        AddExtension(leaf, &ctx, NID_authority_key_identifier, "keyid:always");
        AddExtension(leaf, &ctx, NID_subject_alt_name, san);
        if (!X509_sign(leaf, caKey.get(), EVP_sha256())) Fail("signing the server certificate");
    }

    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio || !PEM_write_bio_X509(bio, ca)) {
        BIO_free(bio);
        Fail("PEM encoding");
    }
    char* data = nullptr;
    // The data still belongs to the BIO and has no terminating null, so it is copied by size
    // before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    identity.caPem.assign(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return identity;
}

}  // namespace refcloud
