// The names teskstat must print and read back byte for byte: the suite's table of names in
// the encodings a licence server keeps them in (tests/sim/encoded_names.h) and the cases of
// teskstat's escape form (backslashes, "\x" sequences, characters that do not come back as
// the same bytes, control and direction characters), with simulator data holding them.
#pragma once

#include <QByteArray>
#include <string>
#include <vector>

#include "encoded_names.h"

namespace stat_test {

struct StatName {
    const char* label;
    const char* encoding; // the server's text encoding teskstat is given; "" automatic
    std::string bytes;    // the name as the server keeps it
    const char* shown;    // what the text table and CSV print (UTF-8 output)
    bool served;          // whether the simulator can send it (it turns control bytes to '?')
};

inline const std::vector<StatName>& StatNames() {
    static const std::vector<StatName> rows = [] {
        std::vector<StatName> r;
        for (const tesk_test::encoded_name& n : tesk_test::encoded_names())
            r.push_back({n.label, n.encoding, n.bytes, n.shown, true});
        const std::vector<StatName> more = {
            {"backslash", "", "back\\slash", "back\\\\slash", true},
            {"\\x sequence", "", "lit\\x41", "lit\\\\x41", true},
            {"UTF-8 Japanese", "", "\u7530\u4E2D", "\u7530\u4E2D", true},
            {"Latin-1 bytes, automatic", "", "Fran\xE7ois", "Fran\\xE7ois", true},
            {"CP932 read as Latin-1", "Latin-1", "\x95\x5C\x8C\xA7", "\\x95\\\\\\x8C\u00A7", true},
            // CP932 reads ED 40 as U+7E8A but writes U+7E8A as FA 5C: only bytes say it.
            {"CP932 without a way back", "CP932", "\xED\x40", "\\xED\\x40", true},
            // ASCII in CP932 is itself; the C library's Shift_JIS reads 5C and 7E as the yen
            // sign and the overline, and writes them as 5C and 7E again.
            {"ASCII in CP932", "CP932", "user 01~x", "user 01~x", true},
            {"ASCII in Shift_JIS", "CSSHIFTJIS", "a~b\\c", "a\u203Eb\u00A5c", true},
            {"C1 control in UTF-8", "", "c1\xC2\x9Bx", "c1\\xC2\\x9Bx", true},
            {"direction override", "", "rtl\xE2\x80\xAEx", "rtl\\u202Ex", true},
            {"escape and tab", "", "esc\x1B[1m\tx", "esc\\x1B[1m\\x09x", false},
            {"C1 control in Latin-1", "Latin-1", "c1\x9Bx", "c1\\x9Bx", false},
        };
        r.insert(r.end(), more.begin(), more.end());
        return r;
    }();
    return rows;
}

inline std::string Hex(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toHex().toUpper().toStdString();
}

// Application 0x00001A2B "Encoded Names" (version 5); for the i-th served row an option
// 10001 + i and a user, both named with the row's bytes, the user holding that option
// permanently; then a user "plain" without options.
inline std::string StatNamesData() {
    std::string options, users;
    int i = 0;
    for (const StatName& row : StatNames()) {
        if (!row.served)
            continue;
        const std::string number = std::to_string(10001 + i++);
        options += "{\"number\": " + number + ", \"code\": " + std::to_string(i) +
                   ", \"name_hex\": \"" + Hex(row.bytes) + "\", \"max_users\": 4},";
        users += "{\"name_hex\": \"" + Hex(row.bytes) +
                 "\", \"type\": \"permanent\", \"condition\": \"logout\", \"options\": "
                 "[{\"number\": " +
                 number + ", \"type\": \"permanent\", \"remaining\": -1}]},";
    }
    options.pop_back();
    users += "{\"name\": \"plain\"}";
    return "{\"manager\": {\"name\": \"manager\", \"password\": \"pw\"},\n \"applications\": "
           "[{\"code\": \"0x00001A2B\", \"name\": \"Encoded Names\", \"version\": 5, "
           "\"max_users\": 10, \"serial\": \"10234\",\n  \"options\": [" +
           options + "],\n  \"users\": [" + users + "]}]}\n";
}

} // namespace stat_test
