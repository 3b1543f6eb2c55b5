// Digest, encoding and cipher helpers over libcrypto's MD5 and Blowfish primitives. Sits on the
// error codes only; the handle, the framing, the session and the commands use it.
// The low-level MD5 and BF routines are the fastest way in for one short digest and one key
// schedule per frame; they are marked deprecated in OpenSSL 3, so the notice is silenced here only.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "tesk/crypto.h"
#include "tesk/errors.h"

#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/md5.h>

#include <cstdarg>
#include <cstddef>
#include <cstring>

namespace {

constexpr int internal_error = TSC_E_UNKNOWN;

// Our context and libcrypto's key have the same words in the same order, so the library works on
// our context directly and the public header stays free of libcrypto.
static_assert(sizeof(bf_context) == 4168);
static_assert(sizeof(BF_KEY) == sizeof(bf_context));
static_assert(sizeof(BF_LONG) == sizeof(std::uint32_t));
static_assert(offsetof(BF_KEY, P) == offsetof(bf_context, p));
static_assert(offsetof(BF_KEY, S) == offsetof(bf_context, s));

BF_KEY* as_key(bf_context* ctx) {
    return reinterpret_cast<BF_KEY*>(ctx);
}
const BF_KEY* as_key(const bf_context* ctx) {
    return reinterpret_cast<const BF_KEY*>(ctx);
}

inline std::uint32_t load_le(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline void store_le(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void crypt_block(const BF_KEY* key, unsigned char* block, bool encrypt) {
    BF_LONG halves[2] = {load_le(block), load_le(block + 4)};
    if (encrypt)
        BF_encrypt(halves, key);
    else
        BF_decrypt(halves, key);
    store_le(block, halves[0]);
    store_le(block + 4, halves[1]);
}

int crypt_buffer(const bf_context* ctx, void* buffer, std::size_t length, bool encrypt) {
    if (length % 8 != 0 || !ctx || (!buffer && length != 0))
        return internal_error;
    auto* p = static_cast<unsigned char*>(buffer);
    const BF_KEY* key = as_key(ctx);
    for (std::size_t i = 0; i < length; i += 8)
        crypt_block(key, p + i, encrypt);
    return 0;
}

// Decoding table: the value of each alphabet character, -1 for every other byte ("=" and NUL too).
struct b64_table {
    signed char value[256];
    constexpr b64_table() : value{} {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr b64_table b64_values;
constexpr char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

void md5_text_array(unsigned char* out, const char* const* texts, std::size_t n) {
    MD5_CTX c;
    MD5_Init(&c);
    for (std::size_t i = 0; i < n; ++i)
        if (texts[i])
            MD5_Update(&c, texts[i], std::strlen(texts[i]));
    MD5_Final(out, &c);
    OPENSSL_cleanse(&c, sizeof c);
}

void md5_texts(unsigned char* out, const char* first, ...) {
    MD5_CTX c;
    MD5_Init(&c);
    va_list ap;
    va_start(ap, first);
    for (const char* t = first; t; t = va_arg(ap, const char*))
        MD5_Update(&c, t, std::strlen(t));
    va_end(ap);
    MD5_Final(out, &c);
    // The texts may hold a password: leave no trace of them on the stack.
    OPENSSL_cleanse(&c, sizeof c);
}

void md5_wrap(const void* data, std::size_t length, const unsigned char* first,
              const unsigned char* last, unsigned char* out) {
    MD5_CTX c;
    MD5_Init(&c);
    MD5_Update(&c, first, md5_digest_size);
    if (length)
        MD5_Update(&c, data, length);
    MD5_Update(&c, last, md5_digest_size);
    MD5_Final(out, &c);
    // The context still holds the tail of the body and the wrapping words.
    OPENSSL_cleanse(&c, sizeof c);
}

bool md5_wrap_check(const void* data, std::size_t length, const unsigned char* first,
                    const unsigned char* last, const unsigned char* expected) {
    unsigned char digest[md5_digest_size];
    md5_wrap(data, length, first, last, digest);
    return CRYPTO_memcmp(digest, expected, md5_digest_size) == 0;
}

std::size_t b64_encode(const void* bytes, std::size_t n, char* out) {
    const auto* in = static_cast<const unsigned char*>(bytes);
    char* o = out;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        *o++ = b64_alphabet[v >> 18];
        *o++ = b64_alphabet[(v >> 12) & 63];
        *o++ = b64_alphabet[(v >> 6) & 63];
        *o++ = b64_alphabet[v & 63];
    }
    if (n - i == 1) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        *o++ = b64_alphabet[v >> 18];
        *o++ = b64_alphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8;
        *o++ = b64_alphabet[v >> 18];
        *o++ = b64_alphabet[(v >> 12) & 63];
        *o++ = b64_alphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    *o = '\0';
    return static_cast<std::size_t>(o - out) + 1;
}

std::size_t b64_decode(const char* text, unsigned char* out, std::size_t capacity) {
    if (!text)
        return 0;
    std::size_t written = 0;
    auto put = [&](unsigned v) {
        if (written < capacity)
            out[written++] = static_cast<unsigned char>(v);
    };
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        int v[4];
        int k = 0;
        while (k < 4 && (v[k] = b64_values.value[t[k]]) >= 0)
            ++k;
        // A group of k characters carries k - 1 whole bytes (none for a single character);
        // the bits left over in the last character are ignored.
        if (k >= 2)
            put(unsigned(v[0]) << 2 | unsigned(v[1]) >> 4);
        if (k >= 3)
            put((unsigned(v[1]) << 4 | unsigned(v[2]) >> 2) & 0xFF);
        if (k == 4)
            put((unsigned(v[2]) << 6 | unsigned(v[3])) & 0xFF);
        if (k < 4 || written >= capacity)
            break;
        t += 4;
    }
    return written;
}

std::size_t b64_decode(const char* text, unsigned char* out) {
    return b64_decode(text, out, static_cast<std::size_t>(-1));
}

int bf_set_key(bf_context* ctx, const void* key, std::size_t length) {
    if (!ctx || !key || length < bf_min_key_length || length > bf_max_key_length)
        return internal_error;
    BF_set_key(as_key(ctx), static_cast<int>(length), static_cast<const unsigned char*>(key));
    return 0;
}

void bf_encrypt_block(const bf_context* ctx, unsigned char* block) {
    crypt_block(as_key(ctx), block, true);
}

void bf_decrypt_block(const bf_context* ctx, unsigned char* block) {
    crypt_block(as_key(ctx), block, false);
}

int bf_encrypt_buffer(const bf_context* ctx, void* buffer, std::size_t length) {
    return crypt_buffer(ctx, buffer, length, true);
}

int bf_decrypt_buffer(const bf_context* ctx, void* buffer, std::size_t length) {
    return crypt_buffer(ctx, buffer, length, false);
}
