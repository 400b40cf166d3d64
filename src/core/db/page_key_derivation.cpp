#include "core/db/page_key_derivation.h"

#include <cstdint>
#include <cstring>

// The iteration loop hashes two blocks per round; QCryptographicHash cannot
// resume from a saved state, so a small SHA-256 of our own keeps the loop as
// fast as the cipher's own derivation. Plain arrays and macros, and no
// sanitizer checks, so that unoptimised test builds stay usable too (tens of
// thousands of rounds per database open).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("address", "undefined"))), apply_to = function)
#endif

namespace {
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

struct State {
    uint32_t h[8];
};
constexpr State kInitialState = {{kInitial[0], kInitial[1], kInitial[2], kInitial[3], kInitial[4], kInitial[5],
                                  kInitial[6], kInitial[7]}};

#define PK_ROTR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))

void compress(State &state, const uint8_t block[64])
{
    uint32_t *h = state.h;
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8
               | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t x = w[i - 15], y = w[i - 2];
        const uint32_t s0 = PK_ROTR(x, 7) ^ PK_ROTR(x, 18) ^ (x >> 3);
        const uint32_t s1 = PK_ROTR(y, 17) ^ PK_ROTR(y, 19) ^ (y >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = k + (PK_ROTR(e, 6) ^ PK_ROTR(e, 11) ^ PK_ROTR(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 = (PK_ROTR(a, 2) ^ PK_ROTR(a, 13) ^ PK_ROTR(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// SHA-256 of `prefixBlocks` whole blocks already folded into `state`, followed
// by `data`; the digest goes to `out`.
void finish(State state, uint64_t prefixBlocks, const uint8_t *data, size_t size, uint8_t out[32])
{
    const uint64_t bits = (prefixBlocks * 64 + size) * 8;
    while (size >= 64) {
        compress(state, data);
        data += 64;
        size -= 64;
    }
    uint8_t tail[128] = {};
    std::memcpy(tail, data, size);
    tail[size] = 0x80;
    const size_t total = size + 9 <= 64 ? 64 : 128;
    for (int i = 0; i < 8; ++i)
        tail[total - 1 - i] = uint8_t(bits >> (8 * i));
    compress(state, tail);
    if (total == 128)
        compress(state, tail + 64);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = uint8_t(state.h[i] >> (24 - 8 * j));
}

// The inner and outer states of HMAC-SHA256 with one key, each after its
// padded key block: every later HMAC with that key starts from them.
struct Hmac {
    State inner = kInitialState;
    State outer = kInitialState;

    explicit Hmac(const QByteArray &key)
    {
        uint8_t block[64] = {};
        if (key.size() > 64)
            finish(kInitialState, 0, reinterpret_cast<const uint8_t *>(key.constData()), size_t(key.size()), block);
        else
            std::memcpy(block, key.constData(), size_t(key.size()));
        uint8_t pad[64];
        for (int i = 0; i < 64; ++i)
            pad[i] = block[i] ^ 0x36;
        compress(inner, pad);
        for (int i = 0; i < 64; ++i)
            pad[i] = block[i] ^ 0x5c;
        compress(outer, pad);
        std::memset(block, 0, sizeof block);
        std::memset(pad, 0, sizeof pad);
    }

    void mac(const uint8_t *data, size_t size, uint8_t out[32]) const
    {
        uint8_t innerDigest[32];
        finish(inner, 1, data, size, innerDigest);
        finish(outer, 1, innerDigest, 32, out);
    }
};
#undef PK_ROTR
} // namespace

namespace page_key {

QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    const Hmac hmac(password);
    QByteArray result(qMax(0, length), Qt::Uninitialized);
    QByteArray first = salt + QByteArray(4, '\0');
    for (int blockIndex = 1, done = 0; done < result.size(); ++blockIndex) {
        for (int i = 0; i < 4; ++i)
            first[salt.size() + i] = char(uint8_t(blockIndex >> (24 - 8 * i)));
        uint8_t u[32], t[32];
        hmac.mac(reinterpret_cast<const uint8_t *>(first.constData()), size_t(first.size()), u);
        std::memcpy(t, u, 32);
        for (int round = 1; round < iterations; ++round) {
            hmac.mac(u, 32, u);
            for (int i = 0; i < 32; ++i)
                t[i] ^= u[i];
        }
        const int take = qMin(32, int(result.size()) - done);
        std::memcpy(result.data() + done, t, size_t(take));
        done += take;
        std::memset(u, 0, sizeof u);
        std::memset(t, 0, sizeof t);
    }
    return result;
}

} // namespace page_key

#if defined(__clang__)
#pragma clang attribute pop
#endif
