#include "core/db/page_cipher.h"

#include "core/db/page_key_derivation.h"
#include "core/exceptions/app_exception.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sqlite3.h>

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace page_cipher {
namespace {

constexpr int kNonceBytes = 16;
constexpr int kTagBytes = 16;
constexpr int kReservedBytes = kNonceBytes + kTagBytes;
constexpr int kOneTimeKeyBytes = 64;
// Page 1 keeps bytes 16..23 of the header (page size, format versions) in
// the clear; bytes 0..15 hold the salt.
constexpr int kPage1ClearBytes = 24;
constexpr char kSqliteMagic[16] = "SQLite format 3"; // with its terminating zero

// Fetched once; OpenSSL's algorithm objects are safe to share between threads.
EVP_CIPHER *g_chacha20 = nullptr;
EVP_MAC *g_poly1305 = nullptr;

// One per connection and direction; the library never uses one from two
// threads at once.
struct Cipher {
    std::uint8_t key[keyBytes];
    std::uint8_t salt[saltBytes];
    EVP_CIPHER_CTX *stream;
    EVP_MAC_CTX *mac;
};

std::uint32_t load32le(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void store32le(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// XORs `data` with the ChaCha20 stream (96-bit nonce) starting at block
// `counter`. The built-in cipher lets the 32-bit block counter wrap to zero
// where OpenSSL would carry into the nonce, so a run crossing the wrap is cut
// there and restarted at block zero.
bool xorStream(EVP_CIPHER_CTX *ctx, std::uint8_t *data, std::size_t length, const std::uint8_t *key,
               const std::uint8_t *nonce, std::uint32_t counter)
{
    while (length > 0) {
        const std::uint64_t bytesToWrap = ((std::uint64_t(1) << 32) - counter) * 64;
        const std::size_t run = std::size_t(std::min<std::uint64_t>(length, bytesToWrap));
        std::uint8_t iv[16];
        store32le(iv, counter);
        std::memcpy(iv + 4, nonce, 12);
        int written = 0;
        // The context already holds the algorithm (see prepareStream): only
        // the key and the IV change, without setting the algorithm up again.
        if (EVP_EncryptInit_ex2(ctx, nullptr, key, iv, nullptr) != 1
            || EVP_EncryptUpdate(ctx, data, &written, data, int(run)) != 1 || std::size_t(written) != run)
            return false;
        data += run;
        length -= run;
        counter = 0; // only reached again when the run ended at the wrap
    }
    return true;
}

EVP_CIPHER_CTX *prepareStream()
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx && EVP_EncryptInit_ex2(ctx, g_chacha20, nullptr, nullptr, nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        ctx = nullptr;
    }
    return ctx;
}

bool poly1305(EVP_MAC_CTX *ctx, const std::uint8_t *message, std::size_t length, const std::uint8_t *key,
              std::uint8_t *tag)
{
    std::size_t tagLength = 0;
    return EVP_MAC_init(ctx, key, 32, nullptr) == 1 && EVP_MAC_update(ctx, message, length) == 1
           && EVP_MAC_final(ctx, tag, &tagLength, kTagBytes) == 1 && tagLength == kTagBytes;
}

void freeCipher(void *cipher)
{
    auto *c = static_cast<Cipher *>(cipher);
    if (!c)
        return;
    EVP_CIPHER_CTX_free(c->stream);
    EVP_MAC_CTX_free(c->mac);
    OPENSSL_cleanse(c, sizeof(Cipher));
    delete c;
}

void *allocateCipher(sqlite3 *)
{
    auto *c = new (std::nothrow) Cipher{};
    if (!c)
        return nullptr;
    c->stream = prepareStream();
    c->mac = EVP_MAC_CTX_new(g_poly1305);
    if (!c->stream || !c->mac) {
        freeCipher(c);
        return nullptr;
    }
    return c;
}

void cloneCipher(void *to, void *from)
{
    auto *t = static_cast<Cipher *>(to);
    const auto *f = static_cast<const Cipher *>(from);
    std::memcpy(t->key, f->key, keyBytes);
    std::memcpy(t->salt, f->salt, saltBytes);
}

int getLegacy(void *) { return 0; }
int getPageSize(void *) { return 0; } // any page size
int getReserved(void *) { return kReservedBytes; }
unsigned char *getSalt(void *cipher) { return static_cast<Cipher *>(cipher)->salt; }

// The page keys this process derived, by passphrase and salt. Every
// connection of a file is keyed with the passphrase: the primary derives the
// key, and the five read-only connections, and every later opening of the
// file, find it here instead of running the rounds again. Entries are tagged
// with a digest of salt and passphrase, so the passphrase is never kept; the
// keys themselves are no more exposed here than in each connection's cipher.
class DerivedKeys {
public:
    bool find(const std::uint8_t tag[32], std::uint8_t *key)
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_used; ++i) {
            if (CRYPTO_memcmp(m_entries[i].tag, tag, 32) == 0) {
                std::memcpy(key, m_entries[i].key, keyBytes);
                return true;
            }
        }
        return false;
    }

    void keep(const std::uint8_t tag[32], const std::uint8_t *key)
    {
        std::lock_guard lock(m_mutex);
        // Oldest out first; a handful of files are open at any time.
        Entry &slot = m_used < m_entries.size() ? m_entries[m_used++] : m_entries[m_next++ % m_entries.size()];
        std::memcpy(slot.tag, tag, 32);
        std::memcpy(slot.key, key, keyBytes);
    }

private:
    struct Entry {
        std::uint8_t tag[32];
        std::uint8_t key[keyBytes];
    };
    std::mutex m_mutex;
    std::array<Entry, 16> m_entries{};
    std::size_t m_used = 0;
    std::size_t m_next = 0;
};

// Never destroyed: connections may still be keyed on other threads while the
// process exits.
DerivedKeys &derivedKeys()
{
    static auto *keys = new DerivedKeys;
    return *keys;
}
std::atomic<int> g_derivations{0};

// SHA-256 of salt and passphrase: which entry of the derived keys is theirs.
bool derivationTag(const std::uint8_t *salt, const char *password, std::size_t length, std::uint8_t tag[32])
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned int tagLength = 0;
    const bool ok = ctx && EVP_DigestInit_ex2(ctx, EVP_sha256(), nullptr) == 1
                    && EVP_DigestUpdate(ctx, salt, saltBytes) == 1 && EVP_DigestUpdate(ctx, password, length) == 1
                    && EVP_DigestFinal_ex(ctx, tag, &tagLength) == 1 && tagLength == 32;
    EVP_MD_CTX_free(ctx);
    return ok;
}

void generateKey(void *cipher, char *password, int passwordLength, int rekey, unsigned char *cipherSalt)
{
    auto *c = static_cast<Cipher *>(cipher);
    if (rekey || !cipherSalt) {
        if (RAND_bytes(c->salt, saltBytes) != 1)
            RAND_bytes(c->salt, saltBytes); // a second try; a failing generator leaves nothing else to do
    } else {
        std::memcpy(c->salt, cipherSalt, saltBytes);
    }
    const std::size_t length = passwordLength > 0 ? std::size_t(passwordLength) : 0;
    std::uint8_t tag[32];
    const bool tagged = derivationTag(c->salt, password, length, tag);
    if (tagged && derivedKeys().find(tag, c->key))
        return;
    g_derivations.fetch_add(1, std::memory_order_relaxed);
    if (!page_key::pbkdf2HmacSha256Into(password, length, c->salt, saltBytes, kdfIterations, c->key, keyBytes)) {
        // Out of memory: a key nobody knows, so that nothing is read or
        // written under a guessable one.
        RAND_bytes(c->key, keyBytes);
        return;
    }
    if (tagged)
        derivedKeys().keep(tag, c->key);
}

// Where the encrypted part of a page starts.
int encryptedFrom(int page)
{
    return page == 1 ? kPage1ClearBytes : 0;
}

int encryptPage(void *cipher, int page, unsigned char *data, int len, int reserved)
{
    auto *c = static_cast<Cipher *>(cipher);
    if (reserved < kReservedBytes || len <= kReservedBytes + kPage1ClearBytes)
        return SQLITE_CORRUPT;
    const int n = len - kReservedBytes;
    std::uint8_t *nonce = data + n;
    if (RAND_bytes(nonce, kNonceBytes) != 1)
        return SQLITE_ERROR;
    const std::uint32_t counter = load32le(nonce + kNonceBytes - 4) ^ std::uint32_t(page);
    std::uint8_t oneTimeKey[kOneTimeKeyBytes] = {};
    const int offset = encryptedFrom(page);
    bool ok = xorStream(c->stream, oneTimeKey, kOneTimeKeyBytes, c->key, nonce, counter)
              && xorStream(c->stream, data + offset, std::size_t(n - offset), oneTimeKey + 32, nonce, counter + 1);
    if (ok) {
        if (page == 1)
            std::memcpy(data, c->salt, saltBytes);
        ok = poly1305(c->mac, data, std::size_t(n + kNonceBytes), oneTimeKey, data + n + kNonceBytes);
    }
    OPENSSL_cleanse(oneTimeKey, sizeof oneTimeKey);
    return ok ? SQLITE_OK : SQLITE_ERROR;
}

int decryptPage(void *cipher, int page, unsigned char *data, int len, int reserved, int hmacCheck)
{
    auto *c = static_cast<Cipher *>(cipher);
    const int unreadable = page == 1 ? SQLITE_NOTADB : SQLITE_CORRUPT;
    if (reserved < kReservedBytes || len <= kReservedBytes + kPage1ClearBytes)
        return unreadable;
    const int n = len - kReservedBytes;
    const std::uint8_t *nonce = data + n;
    const std::uint32_t counter = load32le(nonce + kNonceBytes - 4) ^ std::uint32_t(page);
    std::uint8_t oneTimeKey[kOneTimeKeyBytes] = {};
    std::uint8_t tag[kTagBytes];
    const int offset = encryptedFrom(page);
    bool ok = xorStream(c->stream, oneTimeKey, kOneTimeKeyBytes, c->key, nonce, counter)
              && poly1305(c->mac, data, std::size_t(n + kNonceBytes), oneTimeKey, tag)
              && xorStream(c->stream, data + offset, std::size_t(n - offset), oneTimeKey + 32, nonce, counter + 1);
    OPENSSL_cleanse(oneTimeKey, sizeof oneTimeKey);
    if (!ok)
        return SQLITE_ERROR;
    if (hmacCheck && CRYPTO_memcmp(tag, data + n + kNonceBytes, kTagBytes) != 0)
        return unreadable;
    if (page == 1)
        std::memcpy(data, kSqliteMagic, sizeof kSqliteMagic);
    return SQLITE_OK;
}

const CipherDescriptor kDescriptor{name,        allocateCipher, freeCipher, cloneCipher, getLegacy,  getPageSize,
                                   getReserved, getSalt,        generateKey, encryptPage, decryptPage};

// Fixed: the derivation must match the one files were written with.
CipherParams kParams[] = {
    {"kdf_iter", kdfIterations, kdfIterations, kdfIterations, kdfIterations},
    {"", 0, 0, 0, 0},
};

} // namespace

void ensureRegistered()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        g_chacha20 = EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr);
        g_poly1305 = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
        registered = g_chacha20 && g_poly1305 && sqlite3mc_register_cipher(&kDescriptor, kParams, 1) == SQLITE_OK;
    });
    if (!registered)
        throw StateError(QStringLiteral("The database cipher could not be set up."));
}

int derivationsRun()
{
    return g_derivations.load(std::memory_order_relaxed);
}

bool xorKeyStream(std::uint8_t *data, std::size_t length, const std::uint8_t *key, const std::uint8_t *nonce,
                  std::uint32_t counter)
{
    EVP_CIPHER_CTX *ctx = g_chacha20 ? prepareStream() : nullptr;
    const bool ok = ctx && xorStream(ctx, data, length, key, nonce, counter);
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace page_cipher
