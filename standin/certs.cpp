// certs: the stand-in's own certificate authority and server certificate, made on first start.
#include "standin/certs.h"

#include "standin/storage.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>

namespace standin {

namespace fs = std::filesystem;

namespace {

constexpr long kSecondsPerDay = 24L * 3600;
constexpr long kCaValidDays = 3650;
// Short enough for every TLS client's limit on server certificate lifetimes.
constexpr long kServerValidDays = 397;
// A certificate this close to its end is replaced at start, so a running stand-in never expires.
constexpr long kRenewBeforeDays = 30;
// Clocks of client and server may differ a little.
constexpr long kBackdateSeconds = 3600;
constexpr int kSerialBits = 64;

const char* const kCaFileName = "ca.pem";
const char* const kCaKeyFileName = "ca-key.pem";
const char* const kCertFileName = "server.pem";
const char* const kKeyFileName = "server-key.pem";
const char* const kServerAltNames = "IP:127.0.0.1,DNS:localhost";
// The CA signs for this machine's own names only, so that whoever holds its key cannot stand in for any other site
// to a client that trusts it.
const char* const kCaNameConstraints = "critical,permitted;IP:127.0.0.1/255.255.255.255,"
                                       "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,"
                                       "permitted;DNS:localhost";
const char* const kLoopbackAddress = "127.0.0.1";

struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

struct KeyAndCert
{
    KeyPtr key;
    CertPtr cert;
};

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::optional<std::string> pemOfCert(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return std::nullopt;
    return bioText(bio.get());
}

std::optional<std::string> pemOfKey(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    return bioText(bio.get());
}

std::optional<KeyAndCert> loadPair(const fs::path& certFile, const fs::path& keyFile)
{
    const std::optional<std::string> certPem = readFile(certFile);
    const std::optional<std::string> keyPem = readFile(keyFile);
    if (!certPem || !keyPem)
        return std::nullopt;
    BioPtr certBio(BIO_new_mem_buf(certPem->data(), static_cast<int>(certPem->size())));
    BioPtr keyBio(BIO_new_mem_buf(keyPem->data(), static_cast<int>(keyPem->size())));
    if (!certBio || !keyBio)
        return std::nullopt;
    KeyAndCert pair;
    pair.cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    pair.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!pair.cert || !pair.key || X509_check_private_key(pair.cert.get(), pair.key.get()) != 1)
        return std::nullopt;
    return pair;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

bool setRandomSerial(X509* cert)
{
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_new(), BN_free);
    if (!number || BN_rand(number.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1)
        return false;
    return BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) != nullptr;
}

// A new key and certificate; self-signed CA when `issuer` is null, else a server certificate.
std::optional<KeyAndCert> makeCertificate(const char* commonName, const KeyAndCert* issuer)
{
    KeyAndCert made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.cert.reset(X509_new());
    if (!made.key || !made.cert)
        return std::nullopt;
    X509* cert = made.cert.get();
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    const long validDays = issuer ? kServerValidDays : kCaValidDays;
    bool ok = X509_set_version(cert, 2) == 1 && setRandomSerial(cert)
        && X509_gmtime_adj(X509_getm_notBefore(cert), -kBackdateSeconds)
        && X509_gmtime_adj(X509_getm_notAfter(cert), validDays * kSecondsPerDay)
        && X509_set_pubkey(cert, made.key.get()) == 1;
    X509_NAME* name = X509_get_subject_name(cert);
    ok = ok
        && X509_NAME_add_entry_by_txt(
               name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Lanbi stand-in"), -1, -1, 0)
            == 1
        && X509_NAME_add_entry_by_txt(
               name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0)
            == 1
        && X509_set_issuer_name(cert, X509_get_subject_name(issuerCert)) == 1
        && addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer) {
        ok = ok && addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always")
            && addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE")
            && addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature")
            && addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth")
            && addExtension(cert, issuerCert, NID_subject_alt_name, kServerAltNames);
    } else {
        ok = ok && addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
            && addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign")
            && addExtension(cert, issuerCert, NID_name_constraints, kCaNameConstraints);
    }
    EVP_PKEY* signer = issuer ? issuer->key.get() : made.key.get();
    ok = ok && X509_sign(cert, signer, EVP_sha256()) > 0;
    if (!ok)
        return std::nullopt;
    return made;
}

// A CA made before it carried its name constraints is replaced: it could sign for any site.
bool caUsable(const KeyAndCert& ca)
{
    return X509_get_ext_by_NID(ca.cert.get(), NID_name_constraints, -1) >= 0;
}

bool serverCertificateUsable(const KeyAndCert& server, const KeyAndCert& ca)
{
    EVP_PKEY* caKey = X509_get0_pubkey(ca.cert.get());
    if (!caKey || X509_verify(server.cert.get(), caKey) != 1)
        return false;
    if (X509_check_ip_asc(server.cert.get(), kLoopbackAddress, 0) != 1)
        return false;
    const time_t renewAt = time(nullptr) + kRenewBeforeDays * kSecondsPerDay;
    time_t at = renewAt;
    return X509_cmp_time(X509_get0_notAfter(server.cert.get()), &at) > 0;
}

std::optional<std::string> savePair(const KeyAndCert& pair, const fs::path& certFile, const fs::path& keyFile)
{
    const std::optional<std::string> certPem = pemOfCert(pair.cert.get());
    const std::optional<std::string> keyPem = pemOfKey(pair.key.get());
    if (!certPem || !keyPem)
        return std::string("cannot encode the certificate");
    // The key first: a certificate on disk always has its key beside it.
    if (auto failure = writeFileAtomically(keyFile, *keyPem, true))
        return failure;
    return writeFileAtomically(certFile, *certPem, false);
}

} // namespace

std::variant<TlsFiles, std::string> ensureCertificates(const fs::path& folder)
{
    if (auto failure = ensurePrivateFolder(folder))
        return *failure;
    TlsFiles files;
    files.caFile = fs::absolute(folder / kCaFileName);
    files.certFile = fs::absolute(folder / kCertFileName);
    files.keyFile = fs::absolute(folder / kKeyFileName);
    const fs::path caKeyFile = fs::absolute(folder / kCaKeyFileName);

    std::optional<KeyAndCert> ca = loadPair(files.caFile, caKeyFile);
    if (!ca || !caUsable(*ca)) {
        ca = makeCertificate("Lanbi stand-in local CA", nullptr);
        if (!ca)
            return std::string("cannot make the CA certificate");
        if (auto failure = savePair(*ca, files.caFile, caKeyFile))
            return *failure;
        files.caCreated = true;
    }
    const std::optional<KeyAndCert> server = loadPair(files.certFile, files.keyFile);
    if (!server || files.caCreated || !serverCertificateUsable(*server, *ca)) {
        const std::optional<KeyAndCert> issued = makeCertificate("127.0.0.1", &*ca);
        if (!issued)
            return std::string("cannot make the server certificate");
        if (auto failure = savePair(*issued, files.certFile, files.keyFile))
            return *failure;
    }
    return files;
}

} // namespace standin
