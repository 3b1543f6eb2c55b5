// Test seam of the parsers: which key patterns this process has compiled so far. Only tests
// include this header; it is not part of the library's public interface. Sits with the parsers.
#pragma once

// Whether the pattern of `key` (a tscp_key) has been compiled in this process; false out of range.
// Safe from any thread.
bool parsers_key_compiled(int key);
