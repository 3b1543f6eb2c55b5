// Enciphered response reader fed from a loopback peer. The first byte chooses how the rest is
// sent: sealed as one correct frame (most inputs, so the deciphered body reaches the line
// splitter and the parsers), with a changed length, with a changed digest byte, cut short,
// as several frames, or as raw bytes.
#include "fuzz_common.h"

#include <vector>

namespace {

std::vector<unsigned char> seal(const uint8_t* text, size_t n) {
    std::vector<unsigned char> out(TSC_FRAME_HEADER_SIZE + tsc_frame_body_length(n));
    unsigned char key_text[25];
    b64_encode(fuzz::session_key, 16, reinterpret_cast<char*>(key_text));
    // A server seals with the session key first, the realm last, the key's text as cipher key.
    long len = tsc_frame_seal(text, n, fuzz::session_key, fuzz::session_realm, key_text, 24,
                              out.data(), out.size());
    if (len != static_cast<long>(out.size()))
        std::abort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const unsigned mode = data[0] % 8;
    const char* command = fuzz::command_names[data[1] % fuzz::command_count];
    const uint8_t arg = data[2];
    data += 3;
    size -= 3;
    std::vector<unsigned char> stream;
    switch (mode) {
    case 4: { // a length field taken from the input
        if (size < 4)
            return 0;
        stream = seal(data + 4, size - 4);
        std::memcpy(&stream[4], data, 4);
        break;
    }
    case 5: { // one digest byte changed
        stream = seal(data, size);
        stream[8 + arg % 16] ^= static_cast<unsigned char>(arg | 1);
        break;
    }
    case 6: { // cut short
        stream = seal(data, size);
        stream.resize(stream.size() * arg / 256);
        break;
    }
    case 7: // raw bytes
        stream.assign(data, data + size);
        break;
    default: { // frames split at NUL bytes of the input: one per piece, up to four
        const uint8_t *p = data, *end = data + size;
        for (int i = 0; i < 4 && p <= end; ++i) {
            const uint8_t* q =
                i == 3 ? end : static_cast<const uint8_t*>(std::memchr(p, 0, end - p));
            if (!q)
                q = end;
            auto frame = seal(p, q - p);
            stream.insert(stream.end(), frame.begin(), frame.end());
            p = q + 1;
        }
        break;
    }
    }
    fuzz::read_stream(stream.data(), stream.size(), true, command, 4);
    return 0;
}
