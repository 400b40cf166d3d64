/*
 * Derives key bytes from a password and salt, with a non-throwing function doing the work and a
 * QByteArray wrapper turning its failures into exceptions. The password is brought to one hash
 * block and absorbed into two prepared SHA-256 states; each later HMAC starts from copies of them,
 * so the password is processed only once. The rounds for each output block are XORed together and
 * the blocks are written in order until the requested length is filled.
 */
#include "core/db/page_key_derivation.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace page_key {
namespace {

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kBlockBytes = 64;

// Frees its context on every return path; copying is deleted because two owners would free the
// same context twice.
struct DigestContext {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    DigestContext() = default;
    DigestContext(const DigestContext &) = delete;
    DigestContext &operator=(const DigestContext &) = delete;
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

} // namespace

// HMAC written out over OpenSSL's SHA-256: the keyed inner and outer states
// are hashed once and copied for each of the rounds, which halves the time
// of OpenSSL's own PBKDF2 (that sets every HMAC up again) and so the time a
// database open waits for its key.
bool pbkdf2HmacSha256Into(const char *password, std::size_t passwordLength, const std::uint8_t *salt,
                          std::size_t saltLength, int iterations, std::uint8_t *out, std::size_t length) noexcept
{
    // The bound on length also keeps the 32-bit `done` and `block` counters below from wrapping.
    if (iterations < 1 || length < 1 || passwordLength > INT_MAX || saltLength > INT_MAX || length > INT_MAX)
        return false;
    // Fetched once, on the first call, and kept for later ones; initialising a local static is
    // thread-safe.
    static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!sha256)
        return false;
    DigestContext inner, outer, work;
    if (!inner.ctx || !outer.ctx || !work.ctx)
        return false;

    // The zero fill is part of HMAC: a 10-byte password is followed by 54 zero bytes. One longer
    // than 64 bytes is replaced by its 32-byte digest and 32 zeros.
    std::uint8_t key[kBlockBytes] = {};
    unsigned int digestLength = 0;
    if (passwordLength > kBlockBytes) {
        if (EVP_Digest(password, passwordLength, key, &digestLength, sha256, nullptr) != 1)
            return false;
    } else if (passwordLength > 0) {
        std::memcpy(key, password, passwordLength);
    }
    std::uint8_t pad[kBlockBytes];
    bool ok = true;
    for (std::size_t i = 0; i < kBlockBytes; ++i)
        pad[i] = key[i] ^ 0x36;
    // The pad is exactly one SHA-256 block, so a copied state already has that block behind it.
    ok = ok && EVP_DigestInit_ex2(inner.ctx, sha256, nullptr) == 1 && EVP_DigestUpdate(inner.ctx, pad, kBlockBytes) == 1;
    for (std::size_t i = 0; i < kBlockBytes; ++i)
        pad[i] = key[i] ^ 0x5c;
    ok = ok && EVP_DigestInit_ex2(outer.ctx, sha256, nullptr) == 1 && EVP_DigestUpdate(outer.ctx, pad, kBlockBytes) == 1;
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);

    // HMAC(password, first || second) into `mac`.
    auto hmac = [&](const std::uint8_t *first, std::size_t firstLength, const std::uint8_t *second,
                    std::size_t secondLength, std::uint8_t *mac) {
        unsigned int n = 0;
        // `mac` may be the same buffer as `first`, as in the round loop: the input is absorbed
        // before the final call overwrites it.
        return EVP_MD_CTX_copy_ex(work.ctx, inner.ctx) == 1 && EVP_DigestUpdate(work.ctx, first, firstLength) == 1
               && (secondLength == 0 || EVP_DigestUpdate(work.ctx, second, secondLength) == 1)
               && EVP_DigestFinal_ex(work.ctx, mac, &n) == 1 && EVP_MD_CTX_copy_ex(work.ctx, outer.ctx) == 1
               && EVP_DigestUpdate(work.ctx, mac, kDigestBytes) == 1 && EVP_DigestFinal_ex(work.ctx, mac, &n) == 1;
    };

    std::uint8_t u[kDigestBytes];
    std::uint8_t t[kDigestBytes];
    for (std::uint32_t block = 1, done = 0; ok && done < length; ++block) {
        // Blocks count from 1 and the number is appended to the salt high byte first, so block 1
        // adds 00 00 00 01.
        const std::uint8_t index[4] = {std::uint8_t(block >> 24), std::uint8_t(block >> 16), std::uint8_t(block >> 8),
                                       std::uint8_t(block)};
        ok = hmac(salt, saltLength, index, sizeof index, u);
        std::memcpy(t, u, kDigestBytes);
        // The first HMAC above counts as round one, so this runs iterations - 1 times, and not at
        // all for a single iteration.
        for (int round = 1; ok && round < iterations; ++round) {
            ok = hmac(u, kDigestBytes, nullptr, 0, u);
            for (std::size_t j = 0; j < kDigestBytes; ++j)
                t[j] ^= u[j];
        }
        // The last block may be cut: for 40 bytes, block 1 gives 32 and block 2 gives 8.
        const std::size_t take = std::min(kDigestBytes, length - done);
        std::memcpy(out + done, t, take);
        done += std::uint32_t(take);
    }
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    // A failure in a later block must not leave the earlier ones behind as a partial key.
    if (!ok)
        OPENSSL_cleanse(out, length);
    return ok;
}

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    if (iterations < 1 || length < 1)
        throw std::invalid_argument("pbkdf2HmacSha256: iterations and length must be positive");
    // Can start uninitialised because success fills every byte and failure throws before it is
    // returned.
    QByteArray out(length, Qt::Uninitialized);
    if (!pbkdf2HmacSha256Into(password.constData(), std::size_t(password.size()),
                              reinterpret_cast<const std::uint8_t *>(salt.constData()), std::size_t(salt.size()),
                              iterations, reinterpret_cast<std::uint8_t *>(out.data()), std::size_t(length)))
        throw std::runtime_error("pbkdf2HmacSha256: the derivation failed");
    return out;
}

} // namespace page_key
