#include "core/db/page_key_derivation.h"

#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

namespace page_key {

bool pbkdf2HmacSha256Into(const char *password, std::size_t passwordLength, const std::uint8_t *salt,
                          std::size_t saltLength, int iterations, std::uint8_t *out, std::size_t length) noexcept
{
    if (iterations < 1 || length < 1 || passwordLength > INT_MAX || saltLength > INT_MAX || length > INT_MAX)
        return false;
    return PKCS5_PBKDF2_HMAC(password, int(passwordLength), salt, int(saltLength), iterations, EVP_sha256(),
                             int(length), out)
           == 1;
}

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    if (iterations < 1 || length < 1)
        throw std::invalid_argument("pbkdf2HmacSha256: iterations and length must be positive");
    QByteArray out(length, Qt::Uninitialized);
    if (!pbkdf2HmacSha256Into(password.constData(), std::size_t(password.size()),
                              reinterpret_cast<const std::uint8_t *>(salt.constData()), std::size_t(salt.size()),
                              iterations, reinterpret_cast<std::uint8_t *>(out.data()), std::size_t(length)))
        throw std::runtime_error("pbkdf2HmacSha256: the derivation failed");
    return out;
}

} // namespace page_key
