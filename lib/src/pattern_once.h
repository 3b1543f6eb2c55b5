// A pattern compiled on its first use and kept for the rest of the process, for tables of
// patterns of which one use needs only a few: the configuration reader's and the parsers' keys.
// Internal to the library.
#pragma once

#include "tesk/text.h"

#include <atomic>

// Compiles text and stores it in slot unless another thread stored a pattern first; returns the
// pattern slot then holds. Threads that meet an empty slot together each compile it; the first
// to store wins and the others release theirs, so the pattern never changes once it is there.
// text must be a valid pattern: one that does not compile has run out of memory, is not kept (a
// later use tries again), and gives null.
[[gnu::noinline]] inline const line_pattern* pattern_compile_into(std::atomic<line_pattern*>& slot,
                                                                  const char* text) {
    line_pattern* fresh = pattern_compile(text);
    if (!pattern_ok(fresh)) {
        pattern_free(fresh);
        return nullptr;
    }
    line_pattern* first = nullptr;
    if (slot.compare_exchange_strong(first, fresh, std::memory_order_acq_rel))
        return fresh;
    pattern_free(fresh);
    return first;
}

// slot's pattern, compiled from text on first use; null when memory failed.
inline const line_pattern* pattern_once(std::atomic<line_pattern*>& slot, const char* text) {
    if (const line_pattern* p = slot.load(std::memory_order_acquire))
        return p;
    return pattern_compile_into(slot, text);
}
