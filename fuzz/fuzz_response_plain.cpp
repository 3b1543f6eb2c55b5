// Plain response reader fed from a loopback peer: the bytes are read as up to 16 responses in a
// row, each queued under a command name and dispatched to the body parsers.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *command = fuzz::command_names[data[0] % fuzz::command_count];
    fuzz::feed f(data + 1, size - 1);
    tsc_session *s = fuzz::session_on(f, false);
    for (int i = 0; i < 16; ++i) {
        int rc = tsc_receive(s);
        if (rc > 0)
            std::abort();
        if (rc != 0)
            break;
        if (tsc_queue_result(s, command) != 0)
            std::abort();
        tsc_blob *response = tsc_getresponse(s);
        if (!response)
            std::abort();
        fuzz::dispatch_and_free(response);
    }
    fuzz::session_end(s);
    return 0;
}
