#pragma once
// The server's TLS identity: a development CA made afresh at every start and a server
// certificate it signs. Nothing is read from or written to disk here; the CA's private key
// never leaves this function and is discarded once the server certificate is signed, so
// a CA file a developer trusted cannot vouch for anything later. The CA is also
// name-constrained to loopback names, so trusting it never covers a real site.
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

namespace refcloud {

struct X509Deleter {
    void operator()(X509* x) const;
};
struct PKeyDeleter {
    void operator()(EVP_PKEY* k) const;
};

struct TlsIdentity {
    std::unique_ptr<X509, X509Deleter> caCertificate;
    std::unique_ptr<X509, X509Deleter> serverCertificate;
    std::unique_ptr<EVP_PKEY, PKeyDeleter> serverKey;
    std::string caPem;
};

// The server certificate names IP 127.0.0.1, DNS localhost, DNS *.localhost and each of
// `extraDnsNames`, which must be "localhost" or end in ".localhost" (the CA may vouch for
// nothing else). Throws std::runtime_error on failure.
TlsIdentity MakeTlsIdentity(const std::vector<std::string>& extraDnsNames);

}  // namespace refcloud
