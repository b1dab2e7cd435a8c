// Tests of the stand-in's CA: it signs for this machine's names only, as OpenSSL's own verification sees it.
#include "standin/certs.h"

#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <variant>

namespace {

constexpr long kValidSeconds = 24L * 3600;

struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Cert readCert(const std::filesystem::path& file)
{
    std::unique_ptr<FILE, decltype(&fclose)> in(fopen(file.c_str(), "r"), &fclose);
    return Cert(in ? PEM_read_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

Key readKey(const std::filesystem::path& file)
{
    std::unique_ptr<FILE, decltype(&fclose)> in(fopen(file.c_str(), "r"), &fclose);
    return Key(in ? PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool writePem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key)
{
    std::unique_ptr<FILE, decltype(&fclose)> out(fopen(file.c_str(), "w"), &fclose);
    if (!out)
        return false;
    return cert ? PEM_write_X509(out.get(), cert) == 1
                : PEM_write_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    QVERIFY(extension);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `altNames` signed by `issuer`, or, without one, a CA such as the stand-in made before it
// carried name constraints.
Cert makeCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* altNames)
{
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 2);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kValidSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char*>(issuer ? "site" : "old CA"), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    } else {
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256());
    return cert;
}

// OpenSSL's verdict on `cert` with `ca` as the one trusted root, for a TLS server.
int verify(X509* cert, X509* ca)
{
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    X509_STORE_add_cert(store.get(), ca);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    X509_STORE_CTX_init(context.get(), store.get(), cert, nullptr);
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_verify_cert(context.get());
    return X509_STORE_CTX_get_error(context.get());
}

standin::TlsFiles ensure(const QTemporaryDir& folder)
{
    const auto made = standin::ensureCertificates(folder.filePath(QStringLiteral("data")).toStdString());
    if (const auto* failure = std::get_if<std::string>(&made))
        qFatal("%s", failure->c_str());
    return std::get<standin::TlsFiles>(made);
}

} // namespace

class TestStandinCerts : public QObject
{
    Q_OBJECT
private slots:
    void signsForThisMachineOnly_data()
    {
        QTest::addColumn<QByteArray>("altNames");
        QTest::addColumn<int>("verdict");
        QTest::newRow("IPv4 loopback") << QByteArray("IP:127.0.0.1") << int(X509_V_OK);
        QTest::newRow("IPv6 loopback") << QByteArray("IP:::1") << int(X509_V_OK);
        QTest::newRow("localhost") << QByteArray("DNS:localhost") << int(X509_V_OK);
        QTest::newRow("another site") << QByteArray("DNS:www.baidu.com") << int(X509_V_ERR_PERMITTED_VIOLATION);
        QTest::newRow("a name beginning with localhost")
            << QByteArray("DNS:localhost.example") << int(X509_V_ERR_PERMITTED_VIOLATION);
        QTest::newRow("another address") << QByteArray("IP:10.0.0.1") << int(X509_V_ERR_PERMITTED_VIOLATION);
        QTest::newRow("another address beside localhost")
            << QByteArray("DNS:localhost,IP:192.168.1.1") << int(X509_V_ERR_PERMITTED_VIOLATION);
    }
    void signsForThisMachineOnly()
    {
        QFETCH(QByteArray, altNames);
        QFETCH(int, verdict);
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const standin::TlsFiles files = ensure(folder);
        const Cert ca = readCert(files.caFile);
        const Key caKey = readKey(files.caFile.parent_path() / "ca-key.pem");
        QVERIFY(ca && caKey);
        QCOMPARE(verify(readCert(files.certFile).get(), ca.get()), int(X509_V_OK));

        const Key key(EVP_EC_gen("P-256"));
        const Cert site = makeCert(key.get(), ca.get(), caKey.get(), altNames.constData());
        const int found = verify(site.get(), ca.get());
        QVERIFY2(found == verdict, X509_verify_cert_error_string(found));
    }

    // A data folder from before the constraints gets a constrained CA, and a server certificate from it.
    void unconstrainedCaReplaced()
    {
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const standin::TlsFiles first = ensure(folder);
        const Key oldKey(EVP_EC_gen("P-256"));
        const Cert oldCa = makeCert(oldKey.get(), nullptr, nullptr, nullptr);
        QVERIFY(writePem(first.caFile, oldCa.get(), nullptr));
        QVERIFY(writePem(first.caFile.parent_path() / "ca-key.pem", nullptr, oldKey.get()));

        const standin::TlsFiles again = ensure(folder);
        QVERIFY(again.caCreated);
        const Cert ca = readCert(again.caFile);
        QVERIFY(ca);
        QVERIFY(X509_cmp(ca.get(), oldCa.get()) != 0);
        QVERIFY(X509_get_ext_by_NID(ca.get(), NID_name_constraints, -1) >= 0);
        QCOMPARE(verify(readCert(again.certFile).get(), ca.get()), int(X509_V_OK));
        QCOMPARE(
            verify(readCert(again.certFile).get(), oldCa.get()), int(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY));
    }
};

QTEST_GUILESS_MAIN(TestStandinCerts)
#include "test_standin_certs.moc"
