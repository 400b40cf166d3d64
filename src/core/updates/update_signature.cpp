/*
 * Checks Ed25519 signatures with OpenSSL, taking key and signature as base64 text. Both functions
 * decode a signature the same way, so one that verifies is also well formed, and malformed input
 * gives false rather than an exception.
 */
#include "core/updates/update_signature.h"

#include <openssl/evp.h>

#include <memory>

bool verifyUpdateSignature(const QByteArray &data, const QString &signatureBase64, const QString &publicKeyBase64)
{
    // Space around the text is trimmed, so a trailing newline does no harm; a stray character
    // inside fails the decoding.
    const auto keyDecoded = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(),
                                                           QByteArray::AbortOnBase64DecodingErrors);
    const auto sigDecoded = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(),
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!keyDecoded || !sigDecoded)
        return false;
    const QByteArray &key = *keyDecoded;
    const QByteArray &sig = *sigDecoded;
    // The raw sizes Ed25519 fixes, 44 and 88 characters in padded base64.
    if (key.size() != 32 || sig.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                    std::size_t(key.size())),
        &EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 because errors can come back negative, which a plain truth test would
    // accept.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(sig.constData()), std::size_t(sig.size()),
                            reinterpret_cast<const unsigned char *>(data.constData()), std::size_t(data.size()))
           == 1;
}

bool isWellFormedUpdateSignature(const QString &signatureBase64)
{
    const auto decoded = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded && (*decoded).size() == 64;
}
