// Reading a fuzz input front to back: bytes, big-endian numbers and length-prefixed byte
// strings; past the end every read gives zeros (and empty strings). And the lines of an input
// read as a file, as the library's line reader is documented to split them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class input_reader {
public:
    input_reader(const uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool empty() const { return n_ == 0; }
    uint8_t u8() {
        if (!n_)
            return 0;
        --n_;
        return *p_++;
    }
    uint16_t u16() {
        const unsigned high = u8();
        return static_cast<uint16_t>(high << 8 | u8());
    }
    uint32_t u32() {
        const uint32_t high = u16();
        return high << 16 | u16();
    }
    int64_t i64() {
        const uint64_t high = u32();
        return static_cast<int64_t>(high << 32 | u32());
    }
    // `len` bytes (fewer where the input ends), NUL bytes included.
    std::string bytes(std::size_t len) {
        std::string out;
        while (out.size() < len && n_)
            out += static_cast<char>(u8());
        return out;
    }
    // A length byte and that many bytes.
    std::string counted() { return bytes(u8()); }

private:
    const uint8_t* p_;
    std::size_t n_;
};

// The lines of a file as read_line gives them: a line ends at a line feed, or at one or more
// carriage returns with one following line feed; the end of the file ends the last line; the
// line ends are not part of the lines.
inline std::vector<std::string> file_lines(const std::string& file) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < file.size()) {
        std::string line;
        while (i < file.size() && file[i] != '\n' && file[i] != '\r')
            line += file[i++];
        if (i < file.size() && file[i] == '\r') {
            while (i < file.size() && file[i] == '\r')
                ++i;
            if (i < file.size() && file[i] == '\n')
                ++i;
        } else if (i < file.size()) {
            ++i;
        }
        out.push_back(line);
    }
    return out;
}

} // namespace fuzz
