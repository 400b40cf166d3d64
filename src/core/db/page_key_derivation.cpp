#include "core/db/page_key_derivation.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace page_key {

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    if (iterations < 1 || length < 1)
        throw std::invalid_argument("pbkdf2HmacSha256: iterations and length must be positive");
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), length, reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        throw std::runtime_error("pbkdf2HmacSha256: the derivation failed");
    return out;
}

} // namespace page_key
