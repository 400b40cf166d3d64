/*
 * Makes elliptic-curve certificates with OpenSSL and hands them over as Qt objects. Both entry
 * points, one authority per process or one per folder, first obtain an authority key and
 * certificate and then go through build, which makes a fresh server key and has the authority sign
 * its certificate. PEM text is the bridge from OpenSSL to Qt and also the format kept on disk. A
 * failed check throws std::runtime_error, while the two PEM readers report bad input as an empty
 * pointer.
 */
#include "support/test_tls.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {
// Wraps a free function in a deleter type without state, so each Owned alias releases its object
// with the matching OpenSSL call. A unique_ptr skips its deleter when it holds null.
template <typename T, void (*Free)(T *)>
struct Freer {
    void operator()(T *p) const { Free(p); }
};
template <typename T, void (*Free)(T *)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Cert = Owned<X509, X509_free>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(bool(key), "key generation");
    return key;
}

// The context names both certificates because some values are computed from them: "hash" digests
// the subject's public key, and "keyid" copies the issuer's key identifier. Both must already be
// in place when this runs.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one still has to be freed here.
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed authority and issuerKey is ignored. Otherwise issuer and
// issuerKey must belong together, or the signature will not verify.
Cert newCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey)
{
    Cert cert(X509_new());
    check(bool(cert), "certificate");
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    // The upper bound is exclusive, so serials run from 1 to 2^30 - 1 and are never zero.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), long(QRandomGenerator::system()->bounded(1, 1 << 30)));
    // Offsets are seconds from now. Starting an hour back lets a slightly slow clock accept the
    // certificate at once.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 365);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    const bool isAuthority = issuer == nullptr;
    X509 *signer = isAuthority ? cert.get() : issuer;
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (isAuthority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // Clients match the host against these names, so a server reached by another address fails
        // verification.
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's size, or 0 on failure.
    check(X509_sign(cert.get(), isAuthority ? key : issuerKey, EVP_sha256()) > 0, "signature");
    return cert;
}

// The memory belongs to the BIO; the QByteArray copies it, so the result outlives the BIO.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

QByteArray certPem(X509 *cert)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    return bioBytes(bio.get());
}

QByteArray keyPem(EVP_PKEY *key)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return bioBytes(bio.get());
}

// Text that holds no readable key gives an empty Key rather than an exception, which persistent
// takes as a sign to make a new authority.
Key keyFromPem(const QByteArray &pem)
{
    Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Cert certFromPem(const QByteArray &pem)
{
    Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

TestTls build(EVP_PKEY *caKey, X509 *caCert)
{
    Key serverKey = newKey();
    Cert server = newCertificate(serverKey.get(), "127.0.0.1", caCert, caKey);
    TestTls tls;
    tls.authority = QSslCertificate(certPem(caCert), QSsl::Pem);
    tls.authorityKey = QSslKey(keyPem(caKey), QSsl::Ec, QSsl::Pem);
    tls.server = QSslCertificate(certPem(server.get()), QSsl::Pem);
    tls.serverKey = QSslKey(keyPem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    check(!tls.server.isNull() && !tls.serverKey.isNull(), "Qt could not read the certificate");
    return tls;
}
} // namespace

const TestTls &TestTls::shared()
{
    // If making the authority throws, the static stays uninitialised and the next call tries
    // again.
    static const TestTls tls = [] {
        Key caKey = newKey();
        Cert ca = newCertificate(caKey.get(), "Tambrel test authority", nullptr, nullptr);
        return build(caKey.get(), ca.get());
    }();
    return tls;
}

TestTls TestTls::persistent(const QString &dir, QString *authorityPemPath)
{
    QDir().mkpath(dir);
    const QString certPath = QDir(dir).filePath(QStringLiteral("ca.pem"));
    const QString keyPath = QDir(dir).filePath(QStringLiteral("ca.key"));
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    Key caKey;
    Cert ca;
    if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        ca = certFromPem(certFile.readAll());
        caKey = keyFromPem(keyFile.readAll());
    }
    // Both files must be closed before they can be opened again for writing below.
    certFile.close();
    keyFile.close();
    // Key and certificate are replaced as a pair: if either is missing or unreadable, keeping the
    // other would leave a key that does not match its certificate.
    if (!ca || !caKey) {
        caKey = newKey();
        ca = newCertificate(caKey.get(), "Tambrel development authority", nullptr, nullptr);
        check(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate), "writing the authority key");
        // Permissions are narrowed before the key is written, while the file is still empty.
        keyFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        keyFile.write(keyPem(caKey.get()));
        keyFile.close();
        check(certFile.open(QIODevice::WriteOnly | QIODevice::Truncate), "writing the authority");
        certFile.write(certPem(ca.get()));
        certFile.close();
    }
    if (authorityPemPath)
        *authorityPemPath = certPath;
    return build(caKey.get(), ca.get());
}

QSslConfiguration TestTls::serverConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain({server, authority});
    config.setPrivateKey(serverKey);
    // The server asks clients for no certificate; only the client checks its peer.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
}

QSslConfiguration TestTls::clientConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({authority});
    return config;
}
