// Names in the encodings a licence server may keep them in, and simulator data holding them:
// the one table behind the tests that follow such a name from the server through a program
// and back into its requests (tests/mgrc, tests/mgru).
#pragma once

#include <string>
#include <vector>

namespace tesk_test {

struct encoded_name {
    const char* label;    // the row in failure messages
    const char* encoding; // the server's text encoding the program is given; "" automatic
    std::string bytes;    // the name as the server keeps it
    const char* shown;    // the text the programs show for it (UTF-8)
    bool typeable;        // whether typing `shown` gives these bytes back
};

// Latin-1, CP932 (with 0x5C as a second byte), EUC-JP and bytes that are no UTF-8 (shown
// with their undecodable bytes as \xHH under automatic).
inline const std::vector<encoded_name>& encoded_names() {
    static const std::vector<encoded_name> rows = {
        {"Latin-1", "Latin-1", "J\xE9r\xF4me", "J\u00E9r\u00F4me", true},
        {"CP932", "CP932", "\x95\x5C\x96\xEC", "\u8868\u91CE", true},
        {"EUC-JP", "EUC-JP", "\xCE\xEB\xCC\xDA", "\u9234\u6728", true},
        {"invalid UTF-8", "",
         "bad\xFF\xFE"
         "name",
         "bad\\xFF\\xFEname", false},
    };
    return rows;
}

// Application 0x00001A2B "Encoded Names" (version 5, 10 seats); for row i of
// encoded_names() an option 10001 + i named with the row's bytes and a user named with
// them who holds that option permanently; one more user, "plain", without options.
inline std::string encoded_names_data(const std::string& manager, const std::string& password) {
    auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
        return out;
    };
    std::string options, users;
    const auto& rows = encoded_names();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string number = std::to_string(10001 + i);
        const std::string name = hex(rows[i].bytes);
        options += "{\"number\": " + number + ", \"code\": " + std::to_string(i + 1) +
                   ", \"name_hex\": \"" + name + "\", \"max_users\": 4},";
        users += "{\"name_hex\": \"" + name +
                 "\", \"type\": \"permanent\", \"condition\": \"logout\", \"options\": "
                 "[{\"number\": " +
                 number + ", \"type\": \"permanent\", \"remaining\": -1}]},";
    }
    options.pop_back();
    users += "{\"name\": \"plain\"}";
    return "{\"manager\": {\"name_hex\": \"" + hex(manager) + "\", \"password\": \"" + password +
           "\"},\n \"applications\": [{\"code\": \"0x00001A2B\", \"name\": \"Encoded Names\", "
           "\"version\": 5, \"max_users\": 10, \"serial\": \"10234\",\n  \"options\": [" +
           options + "],\n  \"users\": [" + users + "]}]}\n";
}

} // namespace tesk_test
