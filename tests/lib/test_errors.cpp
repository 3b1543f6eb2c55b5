// The error table: every code's message, both signs, and the unknown-code rule.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tesk/errors.h"

TEST(ErrorTable, EveryRowByCodeAndByNegation) {
    const struct {
        int code;
        const char* message;
    } rows[] = {
        {TSC_E_UNKNOWN, "internal unknown error"},
        {TSC_E_NOMEM, "not enough memory"},
        {TSC_E_CONFIG_OPEN, "cannot open configure file"},
        {TSC_E_CONFIG_READ, "cannot read configure file"},
        {TSC_E_CONFIG_WRITE, "cannot write configure file"},
        {TSC_E_DIGEST, "message digest mismatch"},
        {TSC_E_REFUSED, "connection refused"},
        {TSC_E_STATUS_CODE, "invalid status code"},
        {TSC_E_STATUS_SEP, "invalid status separator character"},
        {TSC_E_STATUS_TEXT, "invalid status message"},
        {TSC_E_SOCK_READ, "cannot read socket"},
        {TSC_E_READ_TIMEOUT, "timeout at read client socket"},
        {TSC_E_SOCK_WRITE, "cannot write socket"},
        {TSC_E_WRITE_TIMEOUT, "timeout at write client socket"},
        {TSC_E_EOF, "received EOF marker"},
        {TSC_E_SERVER, "server error"},
        {TSC_E_GREETING, "greeting message error"},
        {TSC_E_BAD_SESSION, "invalid session handle specified"},
        {TSC_E_BAD_BLOB, "invalid blob handle specified"},
        {TSC_E_BLOB_TYPE, "blob type mismatch"},
        {TSC_E_BAD_DATA, "invalid server data received"},
    };
    int expected = -10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        if (expected == -12)
            --expected; // -12 has no row
        EXPECT_EQ(row.code, expected--);
        EXPECT_STREQ(tsc_strerror(row.code), row.message);
        EXPECT_STREQ(tsc_strerror(-row.code), row.message);
    }
}

TEST(ErrorTable, CodesWithoutRowReadAsUnknown) {
    for (int code : {TSC_E_TRANSPORT, 12, -99, 0, -1, 1, -9, -32, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(tsc_strerror(code), "internal unknown error");
    }
}
