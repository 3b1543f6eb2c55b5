// Status-line parser on arbitrary bytes: results, code range and that the text lies in the line.
#include "tesk/tesk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that reading past the given length shows.
    std::vector<char> line(data, data + size);
    int code = -1;
    const char* text = nullptr;
    size_t text_length = 0;
    int r = tsc_parse_status(line.data(), line.size(), &code, &text, &text_length);
    if (r == 0 || r == 1) {
        if (code < 0 || code > 999)
            std::abort();
        if (text < line.data() + 4 || text + text_length != line.data() + line.size())
            std::abort();
        if (line[3] != (r == 0 ? ' ' : '-'))
            std::abort();
    } else if (r != TSC_E_STATUS_SEP && r != TSC_E_STATUS_CODE && r != TSC_E_STATUS_TEXT) {
        std::abort();
    }
    // Null outputs are accepted and give the same result.
    if (tsc_parse_status(line.data(), line.size(), nullptr, nullptr, nullptr) != r)
        std::abort();
    return 0;
}
