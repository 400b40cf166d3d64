#include "core/util/sha256.h"

#include <openssl/evp.h>

std::optional<QByteArray> sha256Digest(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}
