// The page cipher of the database files: ChaCha20-Poly1305 in exactly the
// page format of the database library's built-in "chacha20" cipher (a 16-byte
// salt in place of the header's magic, 32 reserved bytes per page holding a
// random nonce and the tag, the key derived with PBKDF2-HMAC-SHA256 in 64007
// rounds), computed by OpenSSL, whose vectorised ChaCha20 and Poly1305 run an
// order of magnitude faster than the library's portable ones. A file written
// with either cipher reads with the other.
//
// A key derived from a passphrase is remembered for the process's lifetime
// (by a digest of passphrase and salt, at most 16), so that the other
// connections of a file and its later openings skip the derivation.
//
// Only that format is spoken: no sqleet legacy mode, no plain-text header, no
// pages without reserved bytes; such files fail to open as "not a database".
#pragma once

#include <cstddef>
#include <cstdint>

namespace page_cipher {

// The name the cipher is registered under ("PRAGMA cipher" yields it).
inline constexpr const char *name = "chacha20_openssl";
// Rounds of the key derivation; those of the built-in cipher's default.
inline constexpr int kdfIterations = 64007;
inline constexpr int keyBytes = 32;
inline constexpr int saltBytes = 16;

// Registers the cipher as every new connection's default, once per process;
// later calls do nothing. Throws StateError when the library refuses it.
void ensureRegistered();

// How many page keys this process has derived from a passphrase so far
// (those found among the remembered ones not counted).
int derivationsRun();

// The ChaCha20 stream (32-byte key, 12-byte nonce) from block `counter` on,
// XORed into `data`, as the page format runs it: the block counter wraps to
// zero after 2^32 - 1 without touching the nonce. False when OpenSSL fails.
// Needs ensureRegistered() first.
bool xorKeyStream(std::uint8_t *data, std::size_t length, const std::uint8_t *key, const std::uint8_t *nonce,
                  std::uint32_t counter);

} // namespace page_cipher
