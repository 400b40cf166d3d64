// An update feed for tests: an Ed25519 key pair that signs installers the way
// the release process does, appcast documents listing them, and a recorder
// that stands in for starting an installer.
#pragma once

#include "core/updates/desktop_updater.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

#include <openssl/evp.h>

namespace testsupport {

// Copies share one private key through the shared pointer, and the last copy frees it. A signature
// from sign verifies only against the publicKey of the same pair.
struct KeyPair {
    QString publicKey; // base64 of the raw 32 bytes
    std::shared_ptr<EVP_PKEY> key;

    static KeyPair generate()
    {
        EVP_PKEY *raw = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &raw);
        KeyPair pair;
        // The shared pointer takes ownership with OpenSSL's own free function; raw stays valid
        // below because pair holds it.
        pair.key.reset(raw, &EVP_PKEY_free);
        unsigned char pub[32];
        std::size_t length = sizeof pub;
        EVP_PKEY_get_raw_public_key(raw, pub, &length);
        // The raw key is encoded without any header, so 32 bytes become 44 base64 characters.
        pair.publicKey = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(pub), int(length)).toBase64());
        return pair;
    }

    QString sign(const QByteArray &data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 hashes internally, so the digest argument must be null, and the data is signed
        // in one call rather than in pieces.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        unsigned char sig[64];
        std::size_t length = sizeof sig;
        EVP_DigestSign(ctx.get(), sig, &length, reinterpret_cast<const unsigned char *>(data.constData()),
                       std::size_t(data.size()));
        // A signature is 64 bytes, which gives 88 base64 characters.
        return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(sig), int(length)).toBase64());
    }
};

// Items are inserted as they are, so each must already be a complete element such as item returns.
// An empty list gives a valid feed with no releases.
inline QByteArray appcast(const QList<QByteArray> &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "<channel><title>Tambrel</title>\n"
           + items.join('\n') + "\n</channel></rss>\n";
}

// Length and signature are written as given and not checked against any file, so a test can list
// an installer with a wrong size or a signature from another key.
inline QByteArray item(const QByteArray &version, const QUrl &url, qint64 length, const QString &signature,
                       const QByteArray &os = "windows")
{
    return "<item><title>Tambrel " + version + "</title><sparkle:version>" + version
           + "</sparkle:version><enclosure url=\"" + url.toEncoded() + "\" length=\"" + QByteArray::number(length)
           + "\" type=\"application/octet-stream\" sparkle:os=\"" + os + "\" sparkle:edSignature=\""
           + signature.toLatin1() + "\"/></item>";
}

// Stands in for starting the installer: keeps what the saved file held.
struct LaunchRecorder {
    // One entry per launch, in call order; a file that could not be opened is recorded as
    // "<unreadable>".
    QList<QByteArray> started;
    bool succeeds = true;
    // The returned function captures this recorder by pointer, so the recorder must outlive it and
    // stay at the same address. It reads succeeds at each launch, so a test can change the outcome
    // between launches.
    DesktopUpdater::InstallerLauncher launcher()
    {
        return [this](const QString &path) {
            QFile file(path);
            started << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
            // The file is removed whatever succeeds says, so its contents remain only in started.
            file.remove();
            return succeeds;
        };
    }
};

} // namespace testsupport
