// Reading every element of a list record with one of the library's readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tesk/tesk.h"

namespace tesk::mgrc {

// Asks reader for the element count, then copies that many elements into *out (emptied
// first; left empty for a count of 0 or less). Returns the count (the reader's code when
// it is negative).
template <typename T>
int ReadRecord(int (*reader)(const tsc_blob*, T*, int32_t), const tsc_blob* record,
               std::vector<T>* out) {
    out->clear();
    const int n = reader(record, nullptr, 0);
    if (n <= 0)
        return n;
    out->resize(static_cast<std::size_t>(n));
    out->resize(static_cast<std::size_t>(std::max(reader(record, out->data(), n), 0)));
    return n;
}

} // namespace tesk::mgrc
