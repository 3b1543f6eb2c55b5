// tscp_response on arbitrary bodies under every command name and status code. Input: one byte
// for the command name, two for the status, then the body lines separated by line feeds.
#include "fuzz_common.h"
#include "records_impl.h"

namespace {

// Every row of the status table, its neighbours and the classes around them.
const int32_t statuses[] = {200, 201, 202, 250, 299, 300, 301, 302, 303, 400, 401, 402, 403, 404,
                            405, 406, 407, 412, 413, 414, 415, 416, 500, 501, 503, 999, 0,   100};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const char* command = fuzz::command_names[data[0] % fuzz::command_count];
    const unsigned pick = data[1] | data[2] << 8;
    const int32_t status = pick & 0x8000 ? static_cast<int32_t>(pick & 0x7fff) % 1000
                                         : statuses[pick % (sizeof statuses / sizeof statuses[0])];
    data += 3;
    size -= 3;

    text_list body = TEXT_LIST_INIT;
    const char *p = reinterpret_cast<const char*>(data), *end = p + size;
    while (p < end) {
        const char* q = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (!q)
            q = end;
        if (text_list_append_n(&body, p, q - p) != 0)
            std::abort();
        p = q + 1;
    }
    text_buf line = TEXT_BUF_INIT;
    text_buf_format(&line, "%03d- fuzzed", status);
    tsc_blob* response = nullptr;
    if (blob_new_response(command, &line, status, "fuzzed", &body, &response) != 0)
        std::abort();
    text_buf_clear(&line);
    text_list_clear(&body);
    fuzz::dispatch_and_free(response);
    return 0;
}
