// b64_decode on arbitrary texts into exactly the room it asks for, the bounded form into a
// small field, and the round trip of the input bytes through b64_encode.
#include "tesk/crypto.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Runs three independent checks on one input, each with its own buffers, and aborts at the first
// mismatch so that the fuzzer reports the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t n = std::strlen(text.c_str());
    // Three bytes for each started group of four characters: n = 5 gives 3 * (8 / 4) = 6.
    const std::size_t room = 3 * ((n + 3) / 4);
    {
        std::vector<unsigned char> out(room);
        std::size_t got = b64_decode(text.c_str(), room ? out.data() : nullptr);
        if (got > room)
            std::abort();
    }
    {
        // The first input byte picks a capacity from 0 to 23.
        const std::size_t cap = size ? data[0] % 24 : 0;
        std::vector<unsigned char> small(cap), full(room + 1);
        std::size_t got = b64_decode(text.c_str(), cap ? small.data() : nullptr, cap);
        std::size_t all = b64_decode(text.c_str(), full.data());
        // The bounded result must be a prefix of the full one: 6 decoded bytes with cap 4 give 4.
        if (got > cap || got != (all < cap ? all : cap) ||
            (got && std::memcmp(small.data(), full.data(), got) != 0))
            std::abort();
    }
    {
        // The encoder's return value counts the closing zero.
        std::vector<char> enc(b64_encoded_length(size) + 1);
        if (b64_encode(data, size, enc.data()) != enc.size() ||
            std::strlen(enc.data()) != enc.size() - 1)
            std::abort();
        // The extra byte keeps the buffer non-empty for empty input.
        std::vector<unsigned char> back(3 * (enc.size() / 4) + 1);
        if (b64_decode(enc.data(), back.data()) != size ||
            (size && std::memcmp(back.data(), data, size) != 0))
            std::abort();
    }
    return 0;
}
