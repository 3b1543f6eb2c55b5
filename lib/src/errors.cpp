// The error table of the client library and its look-up. The lowest layer: it uses nothing
// else of the library.
#include "tesk/errors.h"

namespace {

struct error_row {
    int number;
    const char* message;
};

// Positive numbers; a library operation returns the negation. Ends with -1.
// -12 has no row on purpose: it reads as the first row's message.
constexpr error_row error_table[] = {
    {10, "internal unknown error"},
    {11, "not enough memory"},
    {13, "cannot open configure file"},
    {14, "cannot read configure file"},
    {15, "cannot write configure file"},
    {16, "message digest mismatch"},
    {17, "connection refused"},
    {18, "invalid status code"},
    {19, "invalid status separator character"},
    {20, "invalid status message"},
    {21, "cannot read socket"},
    {22, "timeout at read client socket"},
    {23, "cannot write socket"},
    {24, "timeout at write client socket"},
    {25, "received EOF marker"},
    {26, "server error"},
    {27, "greeting message error"},
    {28, "invalid session handle specified"},
    {29, "invalid blob handle specified"},
    {30, "blob type mismatch"},
    {31, "invalid server data received"},
    {-1, nullptr},
};

} // namespace

extern "C" const char* tsc_strerror(int code) {
    for (const error_row* row = error_table; row->number != -1; ++row) {
        // Compare both forms so that 16 and -16 print alike; never negate INT_MIN.
        if (row->number == code || -row->number == code)
            return row->message;
    }
    return error_table[0].message;
}
