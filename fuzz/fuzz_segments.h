// Input layout of the session targets and its structure-aware mutation. An input is a fixed
// head of setting bytes, then segments, each a command byte, a delivery byte, a 16-bit
// big-endian length and that many body bytes: the plain text of one thing the server says.
// The peer seals a body as a frame at run time with the session's keys (which exist only once
// the session is open), so every mutation of a body still reaches the reader with a matching
// digest; the mutator keeps the layout intact while it changes bodies, settings and the order
// of the segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace fuzz {

struct segment {
    uint8_t cmd = 0;
    uint8_t kind = 0;
    std::string body;
};

inline constexpr std::size_t segment_head = 4;
inline constexpr std::size_t segments_most = 40;

// Splits the bytes after the head into segments; a last length beyond the end takes what is
// left.
inline std::vector<segment> parse_segments(const uint8_t* p, std::size_t n) {
    std::vector<segment> out;
    while (n >= segment_head && out.size() < segments_most) {
        segment s;
        s.cmd = p[0];
        s.kind = p[1];
        std::size_t len = std::min<std::size_t>(std::size_t{p[2]} << 8 | p[3], n - segment_head);
        s.body.assign(reinterpret_cast<const char*>(p + segment_head), len);
        p += segment_head + len;
        n -= segment_head + len;
        out.push_back(std::move(s));
    }
    return out;
}

inline std::string serialize(const std::string& head, const std::vector<segment>& segs) {
    std::string out = head;
    for (const segment& s : segs) {
        std::size_t len = std::min<std::size_t>(s.body.size(), 0xFFFF);
        out += static_cast<char>(s.cmd);
        out += static_cast<char>(s.kind);
        out += static_cast<char>(len >> 8);
        out += static_cast<char>(len & 0xFF);
        out.append(s.body, 0, len);
    }
    return out;
}

// Mutates an input of the layout above: a body through libFuzzer's own mutations (dictionary
// words included), a setting or delivery byte, or the segment list (copy, drop, swap, split).
inline std::size_t mutate_segments(uint8_t* data, std::size_t size, std::size_t max_size,
                                   unsigned seed, std::size_t head_size) {
    std::minstd_rand rng(seed);
    std::string head(reinterpret_cast<const char*>(data), std::min(size, head_size));
    head.resize(head_size, '\0');
    std::vector<segment> segs = size > head_size
                                    ? parse_segments(data + head_size, size - head_size)
                                    : std::vector<segment>{};
    if (segs.empty())
        segs.push_back({});
    const std::size_t i = rng() % segs.size();
    const std::size_t room = max_size > size ? max_size - size : 0;
    switch (rng() % 10) {
    case 0: { // the settings
        auto* h = reinterpret_cast<uint8_t*>(head.data());
        LLVMFuzzerMutate(h, head.size(), head.size());
        break;
    }
    case 1: // the command or the delivery of one segment
        if (rng() % 2)
            segs[i].cmd = static_cast<uint8_t>(rng() % 2 ? rng() : segs[i].cmd + 1);
        else
            segs[i].kind =
                static_cast<uint8_t>(rng() % 2 ? rng() : segs[i].kind ^ (1u << rng() % 8));
        break;
    case 2: // a copy of one segment after it
        if (segs.size() < segments_most && segs[i].body.size() + segment_head <= room)
            segs.insert(segs.begin() + static_cast<long>(i) + 1, segs[i]);
        break;
    case 3: // one segment dropped
        if (segs.size() > 1)
            segs.erase(segs.begin() + static_cast<long>(i));
        break;
    case 4: { // two segments swapped
        std::size_t j = rng() % segs.size();
        std::swap(segs[i], segs[j]);
        break;
    }
    case 5: { // one body split in two at a line end
        std::size_t at = segs[i].body.find("\r\n", rng() % (segs[i].body.size() + 1));
        if (at != std::string::npos && segs.size() < segments_most && room >= segment_head) {
            segment tail{segs[i].cmd, segs[i].kind, segs[i].body.substr(at + 2)};
            segs[i].body.resize(at + 2);
            segs.insert(segs.begin() + static_cast<long>(i) + 1, std::move(tail));
        }
        break;
    }
    default: { // one body, the usual byte mutations
        std::string& b = segs[i].body;
        const std::size_t cap = std::min<std::size_t>(b.size() + room, 0xFFFF);
        const std::size_t old = b.size();
        b.resize(std::max(cap, old));
        std::size_t n = LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(b.data()), old, b.size());
        b.resize(n);
        break;
    }
    }
    std::string out = serialize(head, segs);
    while (out.size() > max_size && segs.size() > 1) {
        segs.pop_back();
        out = serialize(head, segs);
    }
    if (out.size() > max_size)
        out.resize(max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

// Crosses two inputs of the layout: the head of the first, then segments taken in turn from
// both.
inline std::size_t cross_segments(const uint8_t* a, std::size_t an, const uint8_t* b,
                                  std::size_t bn, uint8_t* out, std::size_t max_size, unsigned seed,
                                  std::size_t head_size) {
    std::minstd_rand rng(seed);
    std::string head(reinterpret_cast<const char*>(a), std::min(an, head_size));
    head.resize(head_size, '\0');
    auto sa =
        an > head_size ? parse_segments(a + head_size, an - head_size) : std::vector<segment>{};
    auto sb =
        bn > head_size ? parse_segments(b + head_size, bn - head_size) : std::vector<segment>{};
    std::vector<segment> mixed;
    for (std::size_t i = 0; i < std::max(sa.size(), sb.size()) && mixed.size() < segments_most;
         ++i) {
        const auto& from = (rng() % 2 ? sa : sb);
        const auto& other = (&from == &sa ? sb : sa);
        if (i < from.size())
            mixed.push_back(from[i]);
        else if (i < other.size())
            mixed.push_back(other[i]);
    }
    std::string o = serialize(head, mixed);
    if (o.size() > max_size)
        o.resize(max_size);
    std::memcpy(out, o.data(), o.size());
    return o.size();
}

} // namespace fuzz
