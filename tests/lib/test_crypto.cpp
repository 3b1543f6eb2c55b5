// Digest, base64 and Blowfish helpers against published vectors and the frame byte order.
#include "tesk/crypto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::vector<unsigned char> unhex(const std::string& s) {
    std::vector<unsigned char> v;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(static_cast<unsigned char>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return v;
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put_le32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A published big-endian block (bytes as printed) turned into the frame form: the same two
// words as numbers, each written little-endian.
std::vector<unsigned char> to_frame_form(const std::vector<unsigned char>& be) {
    std::vector<unsigned char> le(8);
    put_le32(le.data(), be32(be.data()));
    put_le32(le.data() + 4, be32(be.data() + 4));
    return le;
}

struct text_vector {
    const char* text;
    const char* md5;
};

// The test suite of RFC 1321, appendix A.5.
const text_vector rfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteThroughTextsAndArray) {
    for (const auto& v : rfc1321) {
        unsigned char d[16];
        md5_texts(d, v.text, nullptr);
        EXPECT_EQ(hex(d, 16), v.md5) << v.text;
        const char* one[] = {v.text};
        md5_text_array(d, one, 1);
        EXPECT_EQ(hex(d, 16), v.md5) << v.text;
    }
}

TEST(Md5, TextsAreConcatenatedWithoutSeparators) {
    unsigned char d[16];
    md5_texts(d, "a", "b", "c", nullptr);
    EXPECT_EQ(hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
    md5_texts(d, nullptr);
    EXPECT_EQ(hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");
    md5_texts(d, "mess", "", "age di", "gest", nullptr);
    EXPECT_EQ(hex(d, 16), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(Md5, WrapDigestsFirstDataLastAndChecks) {
    // 16 + 14 + 16 bytes spelling out a text of RFC 1321's suite.
    const char* all = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const auto* p = reinterpret_cast<const unsigned char*>(all);
    ASSERT_EQ(std::strlen(all), 62u);
    unsigned char d[16];
    md5_wrap(p + 16, 30, p, p + 46, d);
    EXPECT_EQ(hex(d, 16), "d174ab98d277d9f5a5611c2c9f419d9f");
    EXPECT_TRUE(md5_wrap_check(p + 16, 30, p, p + 46, d));
    d[15] ^= 1;
    EXPECT_FALSE(md5_wrap_check(p + 16, 30, p, p + 46, d));
    // Swapping the two outer blocks (as the two directions of a frame do) changes the digest.
    md5_wrap(p + 16, 30, p + 46, p, d);
    EXPECT_NE(hex(d, 16), "d174ab98d277d9f5a5611c2c9f419d9f");
    // No data: the digest of the two blocks alone.
    md5_wrap(nullptr, 0, p, p + 16, d);
    unsigned char e[16];
    std::string first32(all, 32);
    md5_texts(e, first32.c_str(), nullptr);
    EXPECT_EQ(hex(d, 16), hex(e, 16));
}

TEST(Base64, Rfc4648Vectors) {
    const struct {
        const char *plain, *coded;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        std::size_t n = std::strlen(v.plain);
        char out[16];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(b64_encode(v.plain, n, out), std::strlen(v.coded) + 1) << v.plain;
        EXPECT_STREQ(out, v.coded);
        unsigned char back[16] = {};
        EXPECT_EQ(b64_decode(v.coded, back), n) << v.coded;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), n), v.plain);
    }
}

TEST(Base64, SixteenBytesGiveTwentyFourCharactersAndDecodeBack) {
    unsigned char key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(0xF0 + i * 7);
    char text[25];
    EXPECT_EQ(b64_encode(key, 16, text), 25u);
    EXPECT_EQ(std::strlen(text), 24u);
    EXPECT_EQ(std::string(text + 22), "==");
    unsigned char back[18] = {};
    EXPECT_EQ(b64_decode(text, back), 16u);
    EXPECT_EQ(std::memcmp(back, key, 16), 0);
}

TEST(Base64, DecodingStopsAtFirstCharacterOutsideAlphabet) {
    const struct {
        const char* text;
        const char* bytes; // expected decoding
    } cases[] = {
        {"Zm9v YmFy", "foo"}, // a blank ends the text
        {"Zm9vYmFy\nZm9v", "foobar"},
        {"Zm9vYg", "foob"},   // last group of two characters: one byte
        {"Zm9vYmE", "fooba"}, // of three: two bytes
        {"Zm9vY", "foo"},     // of one: none
        {"Zm=9v", "f"},       // "=" stops even in the middle
        {"*Zm9v", ""},
        {"Zh==", "f"}, // bits left over in the last character are ignored
    };
    for (const auto& c : cases) {
        unsigned char out[16] = {};
        std::size_t n = b64_decode(c.text, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text;
    }
    unsigned char out[4];
    EXPECT_EQ(b64_decode(nullptr, out), 0u);
}

TEST(Base64, BoundedDecodeKeepsAtMostCapacity) {
    // 26 characters decode to 19 bytes; a 16-byte field keeps the first 16.
    const char* realm = "AAECAwQFBgcICQoLDA0ODxAREh";
    unsigned char full[24] = {};
    ASSERT_EQ(b64_decode(realm, full), 19u);
    unsigned char field[17];
    std::memset(field, 0xEE, sizeof field);
    EXPECT_EQ(b64_decode(realm, field, 16), 16u);
    EXPECT_EQ(std::memcmp(field, full, 16), 0);
    EXPECT_EQ(field[16], 0xEE);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(full[i], i);
}

struct bf_vector {
    const char *key, *plain, *cipher; // big-endian bytes as published
};

// Published Blowfish ECB vectors (8-byte keys).
const bf_vector bf_ecb[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

TEST(Blowfish, PublishedVectorsInFrameByteOrder) {
    for (const auto& v : bf_ecb) {
        auto key = unhex(v.key);
        bf_context ctx;
        ASSERT_EQ(bf_set_key(&ctx, key.data(), key.size()), 0);
        auto block = to_frame_form(unhex(v.plain));
        bf_encrypt_block(&ctx, block.data());
        EXPECT_EQ(block, to_frame_form(unhex(v.cipher))) << v.key;
        bf_decrypt_block(&ctx, block.data());
        EXPECT_EQ(block, to_frame_form(unhex(v.plain))) << v.key;
    }
}

TEST(Blowfish, FrameFormDiffersFromBigEndianBytes) {
    // The bytes of a published plaintext fed in as they stand are read as other numbers,
    // so they do not give the published ciphertext: frames are little-endian, not the vector form.
    auto key = unhex("FEDCBA9876543210");
    bf_context ctx;
    ASSERT_EQ(bf_set_key(&ctx, key.data(), key.size()), 0);
    auto block = unhex("0123456789ABCDEF");
    bf_encrypt_block(&ctx, block.data());
    EXPECT_NE(block, unhex("0ACEAB0FC6A0A28D"));
    // Spelled out: words 0x01234567, 0x89ABCDEF go in as 67 45 23 01 EF CD AB 89 and come out as
    // the words 0x0ACEAB0F, 0xC6A0A28D written 0F AB CE 0A 8D A2 A0 C6.
    unsigned char frame[8] = {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89};
    bf_encrypt_block(&ctx, frame);
    EXPECT_EQ(hex(frame, 8), "0fabce0a8da2a0c6");
}

TEST(Blowfish, PublishedVariableKeyLengthVectors) {
    // Key lengths 1..24: prefixes of one key, one plaintext.
    const auto key = unhex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* cipher[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
    for (std::size_t len = 1; len <= 24; ++len) {
        bf_context ctx;
        ASSERT_EQ(bf_set_key(&ctx, key.data(), len), 0);
        auto block = to_frame_form(unhex("FEDCBA9876543210"));
        bf_encrypt_block(&ctx, block.data());
        EXPECT_EQ(block, to_frame_form(unhex(cipher[len - 1]))) << "key length " << len;
    }
}

TEST(Blowfish, EveryKeyLengthFrom1To56RoundTripsAndCounts) {
    unsigned char key[57];
    for (int i = 0; i < 57; ++i)
        key[i] = static_cast<unsigned char>(i * 37 + 11);
    std::vector<std::string> seen;
    for (std::size_t len = 1; len <= 56; ++len) {
        bf_context ctx;
        ASSERT_EQ(bf_set_key(&ctx, key, len), 0) << len;
        unsigned char buf[24];
        for (int i = 0; i < 24; ++i)
            buf[i] = static_cast<unsigned char>(i);
        unsigned char orig[24];
        std::memcpy(orig, buf, sizeof buf);
        ASSERT_EQ(bf_encrypt_buffer(&ctx, buf, sizeof buf), 0);
        std::string c = hex(buf, 8);
        for (const auto& s : seen)
            EXPECT_NE(s, c) << "key length " << len << " ignored its last byte";
        seen.push_back(c);
        ASSERT_EQ(bf_decrypt_buffer(&ctx, buf, sizeof buf), 0);
        EXPECT_EQ(std::memcmp(buf, orig, sizeof buf), 0) << len;
    }
    bf_context ctx;
    EXPECT_EQ(bf_set_key(&ctx, key, 0), -10);
    EXPECT_EQ(bf_set_key(&ctx, key, 57), -10);
    EXPECT_EQ(bf_set_key(&ctx, nullptr, 8), -10);
}

TEST(Blowfish, BuffersAreElectronicCodeBook) {
    auto key = unhex("0123456789ABCDEF");
    bf_context ctx;
    ASSERT_EQ(bf_set_key(&ctx, key.data(), key.size()), 0);
    // Two equal blocks encipher to equal blocks, each as a single block would.
    unsigned char buf[16];
    auto plain = to_frame_form(unhex("1111111111111111"));
    std::memcpy(buf, plain.data(), 8);
    std::memcpy(buf + 8, plain.data(), 8);
    ASSERT_EQ(bf_encrypt_buffer(&ctx, buf, 16), 0);
    auto expect = to_frame_form(unhex("61F9C3802281B096"));
    EXPECT_EQ(std::memcmp(buf, expect.data(), 8), 0);
    EXPECT_EQ(std::memcmp(buf + 8, expect.data(), 8), 0);
    // A length that is not a multiple of 8 is refused and leaves the buffer alone.
    unsigned char odd[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(bf_encrypt_buffer(&ctx, odd, sizeof odd), -10);
    EXPECT_EQ(odd[0], 1);
    EXPECT_EQ(bf_decrypt_buffer(&ctx, nullptr, 0), 0);
}

} // namespace
