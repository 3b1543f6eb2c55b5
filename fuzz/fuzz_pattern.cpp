// pattern_compile on arbitrary pattern texts and the three match forms on arbitrary subjects.
// Input: the pattern text, a NUL, then the subject bytes.
#include "tesk/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(begin, 0, size));
    std::string text(begin, nul ? nul : begin + size);
    std::vector<char> subject(nul ? nul + 1 : begin + size, begin + size);

    line_pattern* p = pattern_compile(text.c_str());
    if (!p)
        return 0;
    (void)std::strlen(pattern_error(p));
    if (pattern_ok(p) && pattern_error_offset(p) != 0)
        std::abort();
    const int slots = pattern_slots(p);
    if (slots < 20)
        std::abort();

    text_list caps = TEXT_LIST_INIT;
    // Exact-size subject: a read past its end shows.
    int n = pattern_match_n(subject.data(), subject.size(), p, &caps);
    if (n < 0 || n > slots / 3 || (n > 0 && text_list_count(&caps) != static_cast<size_t>(n)) ||
        (n == 0 && text_list_count(&caps) != 0))
        std::abort();
    for (size_t i = 0; i < text_list_count(&caps); ++i)
        if (text_list_len(&caps, i) > subject.size())
            std::abort();

    const int max_pairs = subject.empty() ? 1 : 1 + static_cast<unsigned char>(subject[0]) % 8;
    std::vector<size_t> spans(2 * max_pairs);
    int m = pattern_match_spans(subject.data(), subject.size(), p, spans.data(), max_pairs);
    if (m < 0 || m > max_pairs || (m == 0) != (n == 0))
        std::abort();
    for (int i = 0; i < m; ++i) {
        size_t a = spans[2 * i], b = spans[2 * i + 1];
        if ((a == PATTERN_UNSET) != (b == PATTERN_UNSET))
            std::abort();
        if (a != PATTERN_UNSET && (a > b || b > subject.size()))
            std::abort();
        if (a != PATTERN_UNSET && i < n && text_list_len(&caps, i) != b - a)
            std::abort();
    }

    std::string cstr(subject.begin(), subject.end());
    int k = pattern_match(cstr.c_str(), p, &caps);
    if (k < 0)
        std::abort();
    text_list_clear(&caps);
    pattern_free(p);
    return 0;
}
