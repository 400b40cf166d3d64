/*
 * Hashes a whole buffer with one OpenSSL call and returns the raw bytes or their hex text; a
 * failed digest comes out of both as an empty optional.
 */
#include "core/util/sha256.h"

#include <openssl/evp.h>

std::optional<QByteArray> sha256Digest(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty buffer is valid input with a digest of its own.
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

std::optional<QString> sha256Hex(const QByteArray &bytes)
{
    const std::optional<QByteArray> digest = sha256Digest(bytes);
    if (!digest)
        return std::nullopt;
    return QString::fromLatin1(digest->toHex());
}
