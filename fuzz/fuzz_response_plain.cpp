// Plain response reader fed from a loopback peer: the bytes are read as up to 16 responses in a
// row, each queued under a command name and dispatched to the body parsers.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const char* command = fuzz::command_names[data[0] % fuzz::command_count];
    fuzz::read_stream(data + 1, size - 1, false, command, 16);
    return 0;
}
