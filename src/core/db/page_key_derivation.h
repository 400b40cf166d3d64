// PBKDF2-HMAC-SHA256 (by OpenSSL), the key derivation of the database cipher.
// The cipher runs it on every connection that is keyed with the passphrase;
// running it once here lets the read-only connections of a file take the
// derived key instead (see EncryptedOpenFactory::withDerivedReaderKey).
#pragma once

#include <QByteArray>

namespace page_key {

// `length` bytes derived from `password` and `salt` with `iterations` rounds
// (iterations >= 1, length >= 1). The result is a secret: never log it.
QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);

} // namespace page_key
