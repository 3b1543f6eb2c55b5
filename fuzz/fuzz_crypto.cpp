// The digest and cipher helpers on input bytes: the three digest forms agree with one another
// and with libcrypto's EVP digest of the same bytes; the checking form tells a changed digest;
// the key schedule refuses lengths outside 1..56 and leaves the context alone; a buffer
// enciphers as its blocks do one by one, deciphers back, and a length that is not a multiple of
// 8 is refused with the buffer untouched. Input: a key length byte, the key, then texts
// separated by NUL bytes (the digests) that are also the data of the wrapped digest and the
// cipher.
#include "tesk/crypto.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* rule) {
    std::fprintf(stderr, "==fuzz== %s\n", rule);
    std::abort();
}

std::string evp_md5(const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_md5(), nullptr) != 1 || n != 16)
        fail("libcrypto's MD5 failed");
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string bytes_of(const unsigned char* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::size_t key_len = std::min<std::size_t>(data[0] % 64, size - 1);
    const std::string key(reinterpret_cast<const char*>(data + 1), key_len);
    const std::string rest(reinterpret_cast<const char*>(data + 1 + key_len), size - 1 - key_len);

    // Digests: up to eight NUL-separated texts (a NUL-terminated text stops at its NUL).
    std::vector<std::string> texts;
    for (std::size_t at = 0; at <= rest.size() && texts.size() < 8;) {
        std::size_t nul = rest.find('\0', at);
        if (nul == std::string::npos)
            nul = rest.size();
        texts.push_back(rest.substr(at, nul - at));
        at = nul + 1;
    }
    std::string joined;
    std::vector<const char*> ptrs;
    for (const auto& t : texts) {
        joined += t;
        ptrs.push_back(t.c_str());
    }
    const std::string want = evp_md5(joined);
    unsigned char got[16];
    md5_text_array(got, ptrs.data(), ptrs.size());
    if (bytes_of(got, 16) != want)
        fail("md5_text_array differs from the digest of the joined texts");
    const char* t[8] = {};
    for (std::size_t i = 0; i < ptrs.size(); ++i)
        t[i] = ptrs[i];
    md5_texts(got, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], nullptr);
    if (bytes_of(got, 16) != want)
        fail("md5_texts differs from the digest of the joined texts");

    unsigned char first[16], last[16];
    for (int i = 0; i < 16; ++i) {
        first[i] = static_cast<unsigned char>(key_len ? key[i % key_len] : i);
        last[i] = static_cast<unsigned char>(first[i] ^ 0x5A);
    }
    md5_wrap(rest.data(), rest.size(), first, last, got);
    if (bytes_of(got, 16) != evp_md5(bytes_of(first, 16) + rest + bytes_of(last, 16)))
        fail("md5_wrap differs from the digest of first, data and last");
    if (!md5_wrap_check(rest.data(), rest.size(), first, last, got))
        fail("md5_wrap_check refuses the digest md5_wrap made");
    got[rest.size() % 16] ^= 1;
    if (md5_wrap_check(rest.data(), rest.size(), first, last, got))
        fail("md5_wrap_check accepts a changed digest");

    // The cipher.
    bf_context ctx;
    std::memset(&ctx, 0xC3, sizeof ctx);
    const bf_context before = ctx;
    const int rc = bf_set_key(&ctx, key.data(), key.size());
    if (key.size() < bf_min_key_length || key.size() > bf_max_key_length) {
        if (rc != -10 || std::memcmp(&ctx, &before, sizeof ctx) != 0)
            fail("bf_set_key takes a key length outside 1..56");
        return 0;
    }
    if (rc != 0)
        fail("bf_set_key refuses a key of 1 to 56 bytes");
    std::string buffer = rest;
    const std::string original = buffer;
    if (buffer.size() % 8 != 0) {
        if (bf_encrypt_buffer(&ctx, buffer.data(), buffer.size()) != -10 ||
            bf_decrypt_buffer(&ctx, buffer.data(), buffer.size()) != -10 || buffer != original)
            fail("a buffer that is not whole blocks is not refused untouched");
        buffer.resize(buffer.size() / 8 * 8);
    }
    std::string blockwise = buffer;
    for (std::size_t i = 0; i < blockwise.size(); i += 8)
        bf_encrypt_block(&ctx, reinterpret_cast<unsigned char*>(blockwise.data() + i));
    const std::string plain = buffer;
    if (bf_encrypt_buffer(&ctx, buffer.data(), buffer.size()) != 0 || buffer != blockwise)
        fail("a buffer enciphers otherwise than its blocks one by one");
    if (!buffer.empty() && buffer == plain && plain.find_first_not_of('\0') != std::string::npos)
        fail("enciphering left the buffer as it was");
    std::string back = buffer;
    for (std::size_t i = 0; i < back.size(); i += 8)
        bf_decrypt_block(&ctx, reinterpret_cast<unsigned char*>(back.data() + i));
    if (bf_decrypt_buffer(&ctx, buffer.data(), buffer.size()) != 0 || buffer != plain ||
        back != plain)
        fail("deciphering does not give the plain bytes back");
    return 0;
}
