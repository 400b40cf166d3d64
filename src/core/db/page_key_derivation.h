// PBKDF2-HMAC-SHA256 over OpenSSL's SHA-256, the key derivation of the
// database cipher (see page_cipher).
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace page_key {

// `length` bytes derived from `password` and `salt` with `iterations` rounds
// (iterations >= 1, length >= 1). The result is a secret: never log it.
QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);

// The same into `out`; false when OpenSSL fails (it only does when out of
// memory). For callers that cannot throw.
bool pbkdf2HmacSha256Into(const char *password, std::size_t passwordLength, const std::uint8_t *salt,
                          std::size_t saltLength, int iterations, std::uint8_t *out, std::size_t length) noexcept;

} // namespace page_key
