// Digest, encoding and cipher helpers: MD5 digests of texts and of wrapped data,
// base64 text forms, and Blowfish in the little-endian block form of the enciphered frames.
// Sits on the error codes only, beside the text utilities; used by the handle, the framing, the
// session and the commands.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of an MD5 digest in bytes.
inline constexpr std::size_t md5_digest_size = 16;

// Digest of the concatenation of NUL-terminated texts, in order, without separators and
// without their NULs. The list ends with a null pointer: md5_texts(out, "a", "b", nullptr).
// md5_texts(out, nullptr) is the digest of the empty string. out receives 16 bytes.
void md5_texts(unsigned char* out, const char* first, ...);

// The same over an array of n texts (a null entry counts as empty). Null texts with n 0 is
// accepted.
void md5_text_array(unsigned char* out, const char* const* texts, std::size_t n);

// Digest of first[0..15], then data[0..length-1], then last[0..15] (32 + length bytes in all).
// data may be null when length is 0. out receives 16 bytes.
void md5_wrap(const void* data, std::size_t length, const unsigned char* first,
              const unsigned char* last, unsigned char* out);

// Checking form of md5_wrap: true when the digest equals expected[0..15]. The comparison takes the
// same time whatever the bytes, so a peer learns nothing from how fast a mismatch is found.
bool md5_wrap_check(const void* data, std::size_t length, const unsigned char* first,
                    const unsigned char* last, const unsigned char* expected);

// Number of characters b64_encode writes for n bytes, without the NUL: 4 * ceil(n / 3).
inline constexpr std::size_t b64_encoded_length(std::size_t n) {
    return (n + 2) / 3 * 4;
}

// Writes the base64 form of bytes[0..n-1] (standard alphabet, "=" padding, no line breaks) and a
// NUL to out, which must hold b64_encoded_length(n) + 1 bytes. Returns that number (characters plus
// one). 16 bytes give 22 characters and "==".
std::size_t b64_encode(const void* bytes, std::size_t n, char* out);

// Decodes text into out and returns the number of bytes written. Decoding stops at the first
// character outside the alphabet ("=" and the NUL included); whole groups of four characters give
// three bytes, a last group of two characters one byte, of three characters two, of one character
// none. Blanks and line breaks are not skipped; there is no error result. out must hold
// 3 * ceil(strlen(text) / 4) bytes. A null text decodes to nothing.
std::size_t b64_decode(const char* text, unsigned char* out);

// Bounded form: decodes as above but writes at most capacity bytes (the rest of the decoding is
// dropped) and returns the number written. Used where the result goes into a fixed field.
std::size_t b64_decode(const char* text, unsigned char* out, std::size_t capacity);

// Blowfish key context: the 18-word P-array and the four 256-word S-boxes (4168 bytes).
struct bf_context {
    std::uint32_t p[18];
    std::uint32_t s[4][256];
};

// Shortest and longest key the schedule accepts, in bytes.
inline constexpr std::size_t bf_min_key_length = 1;
inline constexpr std::size_t bf_max_key_length = 56;

// The published key schedule: the P-array is combined with the key bytes taken cyclically (most
// significant byte first), then the all-zero block is enciphered repeatedly to replace the P-array
// and the S-boxes. Returns 0, or -10 (internal unknown error, context untouched) for a null
// argument or a key length outside 1..56.
int bf_set_key(bf_context* ctx, const void* key, std::size_t length);

// Enciphers / deciphers one 8-byte block in place with the 16-round cipher. The block is two 32-bit
// halves, left = bytes 0..3 and right = bytes 4..7, each read and written little-endian (the
// published test vectors use big-endian halves; the frames use this form).
void bf_encrypt_block(const bf_context* ctx, unsigned char* block);
void bf_decrypt_block(const bf_context* ctx, unsigned char* block);

// Enciphers / deciphers a buffer in place, each 8-byte block on its own (no chaining, no
// initialisation vector). Returns 0, or -10 with the buffer untouched when length is not a
// multiple of 8. A null buffer with length 0 is accepted.
int bf_encrypt_buffer(const bf_context* ctx, void* buffer, std::size_t length);
int bf_decrypt_buffer(const bf_context* ctx, void* buffer, std::size_t length);
