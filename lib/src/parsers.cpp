// Response body parsers: key-line patterns, number rules, the body layouts of every answer,
// the two parser tables and the dispatch of a queued response. Sits on the records and the
// text utilities; the session (key exchange) and the tools use it.
#include "tesk/parsers.h"

#include "parsers_testing.h"
#include "pattern_once.h"
#include "records_impl.h"
#include "tesk/status.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// The patterns exactly as the server's answers are recognised; index = tscp_key.
constexpr const char* key_texts[TSCP_KEY_COUNT] = {
    R"(/^lines:\s*([0-9]+)$/)",
    R"(/^objects:\s*([0-9]+)$/)",
    R"(/^apl-code:\s*(?:(?:0[xX])?([0-9A-Fa-f]{8})|([0-9]+))$/)",
    R"(/^apl-name:\s*(.+)$/)",
    R"(/^apl-version:\s*([0-9]+)$/)",
    R"(/^max-users:\s*(\d+)$/)",
    R"(/^serial-no:\s*(\d{5})$/)",
    R"(/^num-options:\s*(\d+)$/)",
    R"(/^option-number:\s*(?:(?:0[Xx])?((?:0{5})|(?:[0-9A-Fa-f]{4}))|([12]\d{4}))$/)",
    R"(/^option-code:\s*((?:0[Xx])?[0-9A-Fa-f]{4})$/)",
    R"(/^option-name:\s*(.+)$/)",
    R"(/^user-name:\s*(.+)$/)",
    R"(/^user-type:\s*(permanent|temporary)$/)",
    R"(/^user-condition:\s*(login|logout)$/)",
    R"(/^used-users:\s*(\d+)$/)",
    R"(/^available-users:\s*(\d+)$/)",
    R"(/^reserved-users:\s*(\d+)$/)",
    R"(/^option-type:\s*(permanent|temporary)$/)",
    R"(/^remaining:\s*([+-]?\d+)$/)",
    R"(/^action:\s*(\w+)$/)",
    R"(/^reason-status:\s*([1-5][0-9]{2})[ -](.+)$/)",
    R"(/^request-command:\s*(.+)$/)",
};

// The literal each pattern begins with after "/^": its key's name and the colon ("lines:"). A
// line that does not start with it cannot match the pattern, so comparing it first spares the
// regular expression engine every line tried against the wrong key.
constexpr std::array<std::string_view, TSCP_KEY_COUNT> key_prefixes = [] {
    std::array<std::string_view, TSCP_KEY_COUNT> prefixes{};
    for (int k = 0; k < TSCP_KEY_COUNT; ++k) {
        std::string_view t = key_texts[k];
        prefixes[k] = t.substr(2, t.find(':') - 1);
    }
    return prefixes;
}();

// The compiled patterns, each compiled on the first use of its key, so that an answer compiles
// only the patterns of the keys its layout reaches.
std::atomic<line_pattern*> compiled_keys[TSCP_KEY_COUNT];

// The pattern of key k; null when memory failed.
inline const line_pattern* key_pattern(int k) {
    return pattern_once(compiled_keys[k], key_texts[k]);
}

static_assert(std::all_of(key_prefixes.begin(), key_prefixes.end(),
                          [](std::string_view key) { return key.size() <= 16; }));

inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the line starts with the literal of key k. A literal of 8 to 16 bytes (all but two)
// is compared as its first and its last eight bytes, which overlap when it is shorter than 16.
inline bool starts_with_key(std::string_view line, int k) {
    const std::string_view key = key_prefixes[k];
    if (line.size() < key.size())
        return false;
    if (key.size() < 8)
        return std::memcmp(line.data(), key.data(), key.size()) == 0;
    const std::size_t last = key.size() - 8;
    return load8(line.data()) == load8(key.data()) &&
           load8(line.data() + last) == load8(key.data() + last);
}

constexpr uint32_t all_ones = 0xFFFFFFFFu;

// Thrown inside a parser when memory fails; caught at the parser's entry.
struct out_of_memory {};

// Captures of the last match: offsets into the matched line, which must outlive their use, read
// in place from the match (valid until the thread's next match). A group that is empty or did
// not take part reads as "".
struct captures {
    std::string_view line;
    const std::size_t* spans = nullptr;
    int pairs = 0;
    std::string_view operator[](int i) const {
        if (i >= pairs || spans[2 * i] == PATTERN_UNSET || spans[2 * i + 1] <= spans[2 * i])
            return {};
        return line.substr(spans[2 * i], spans[2 * i + 1] - spans[2 * i]);
    }
};

inline bool match_pattern(std::string_view line, const line_pattern* p, captures& caps) {
    if (!p)
        throw out_of_memory{};
    caps.line = line;
    caps.pairs = pattern_match_view(line.data(), line.size(), p, &caps.spans);
    if (caps.pairs < 0)
        throw out_of_memory{};
    return caps.pairs > 0;
}

// Whether `line` matches key k (whole line, capture list filled).
bool match(std::string_view line, int k, captures& caps) {
    return starts_with_key(line, k) && match_pattern(line, key_pattern(k), caps);
}

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// An unsigned number in `base`; in base 16 a leading "0x" is accepted. Empty reads as 0;
// characters left over (or none readable) as all ones; a value beyond 32 bits saturates to all
// ones, as a 32-bit strtoul does.
uint32_t read_unsigned(std::string_view s, int base) {
    if (s.empty())
        return 0;
    std::size_t i = 0;
    if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        digit_value(s[2]) < 16)
        i = 2;
    std::size_t start = i;
    uint64_t v = 0;
    for (; i < s.size() && digit_value(s[i]) < base; ++i) {
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(digit_value(s[i]));
        if (v > all_ones)
            v = uint64_t(all_ones) + 1; // keep the overflow without wrapping
    }
    if (i == start || i != s.size() || v > all_ones)
        return all_ones;
    return static_cast<uint32_t>(v);
}

// A signed decimal number with an optional sign; saturates at the 32-bit limits as a 32-bit
// strtol does; empty reads as 0, left-over characters as -1.
int32_t read_signed(std::string_view s) {
    if (s.empty())
        return 0;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        ++i;
    }
    std::size_t start = i;
    int64_t v = 0;
    for (; i < s.size() && digit_value(s[i]) < 10; ++i) {
        v = v * 10 + digit_value(s[i]);
        if (v > int64_t(INT32_MAX) + 1)
            v = int64_t(INT32_MAX) + 1;
    }
    if (i == start || i != s.size())
        return -1;
    if (negative)
        return static_cast<int32_t>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// The two-form numbers: capture 1 in base 16, else capture 2 in base 10, else 0.
uint32_t two_form(const captures& caps) {
    if (!caps[1].empty())
        return read_unsigned(caps[1], 16);
    if (!caps[2].empty())
        return read_unsigned(caps[2], 10);
    return 0;
}

uint32_t plain(const captures& caps) {
    return read_unsigned(caps[1], 10);
}

uint16_t narrow(uint32_t v) {
    return static_cast<uint16_t>(v);
}

// The words of user-type, option-type and user-condition. Their patterns admit only the two
// words of each, which their first letters (and lengths) tell apart.
inline int32_t type_word(std::string_view w) {
    return !w.empty() && w[0] == 'p' ? TSC_TYPE_PERMANENT : TSC_TYPE_TEMPORARY;
}

inline int32_t condition_word(std::string_view w) {
    return w.size() == 5 ? TSC_CONDITION_LOGIN : TSC_CONDITION_LOGOUT;
}

// Element arrays under construction, with the store of their texts: released together unless
// handed to a record.
struct element_array {
    rec_array array{};
    text_store* texts = nullptr;
    int32_t type;
    explicit element_array(int32_t record_type) : type(record_type) {
        if (rec_array_init(&array, blob_elem_size(type)) != 0)
            throw out_of_memory{};
    }
    element_array(const element_array&) = delete;
    element_array& operator=(const element_array&) = delete;
    ~element_array() {
        text_store_free(texts);
        rec_array_clear(&array);
    }
    // Element i of those counted (i below the count).
    void* at(std::size_t i) { return array.data + i * array.elem_size; }
    // Set an element's text to a copy of `s`; a key given twice keeps the later value.
    void set_text(const char*& field, std::string_view s) {
        const char* c = text_store_copy(&texts, s.data(), s.size());
        if (!c)
            throw out_of_memory{};
        field = c;
    }
    // Build the record; the elements and their texts then belong to it.
    int finish(tsc_blob** out) {
        int rc = blob_take(type, array.data, static_cast<int32_t>(array.count), texts, out);
        if (rc == TSC_OK) {
            texts = nullptr;
            array.data = nullptr;
            array.count = array.cap = 0;
        }
        return rc;
    }
};

bool present(const char* text) {
    return text && *text;
}

// Line i of a body (beyond the end: ""); the list is plain data, read in place.
std::string_view line_at(const text_lines* body, std::size_t i) {
    if (!body || i >= body->count)
        return {};
    const std::size_t start = i == 0 ? 0 : std::size_t{body->ends[i - 1]} + 1;
    return {body->bytes + start, body->ends[i] - start};
}

// ------------------------------------------------------------------ object lists

struct list_layout {
    int32_t type;
    std::size_t k; // lines per object
    int keys[5];   // trial order
    std::size_t key_count;
    void (*store)(element_array& elems, void* elem, int key, const captures& caps);
    bool (*complete)(const void* elem); // required fields; null: none
};

[[gnu::always_inline]] inline void store_option(element_array& elems, void* e, int key,
                                                const captures& caps) {
    auto* o = static_cast<tsc_option*>(e);
    switch (key) {
    case TSCP_KEY_OPTION_NUMBER:
        o->option_number = narrow(two_form(caps));
        break;
    case TSCP_KEY_OPTION_CODE:
        o->option_code = narrow(read_unsigned(caps[1], 16));
        break;
    case TSCP_KEY_MAX_USERS:
        o->max_users = narrow(plain(caps));
        break;
    case TSCP_KEY_OPTION_NAME:
        elems.set_text(o->option_name, caps[1]);
        break;
    }
}

bool option_complete(const void* e) {
    auto* o = static_cast<const tsc_option*>(e);
    return o->option_number != 0 && o->option_code != 0 && present(o->option_name);
}

[[gnu::always_inline]] inline void store_user(element_array& elems, void* e, int key,
                                              const captures& caps) {
    auto* u = static_cast<tsc_user*>(e);
    switch (key) {
    case TSCP_KEY_USER_NAME:
        elems.set_text(u->user_name, caps[1]);
        break;
    case TSCP_KEY_USER_TYPE:
        u->user_type = type_word(caps[1]);
        break;
    case TSCP_KEY_USER_CONDITION:
        u->user_condition = condition_word(caps[1]);
        break;
    }
}

bool user_complete(const void* e) {
    auto* u = static_cast<const tsc_user*>(e);
    return present(u->user_name) && u->user_type != TSC_TYPE_NONE;
}

bool user_complete_with_condition(const void* e) {
    return user_complete(e) &&
           static_cast<const tsc_user*>(e)->user_condition != TSC_CONDITION_NONE;
}

[[gnu::always_inline]] inline void store_optcnt(element_array&, void* e, int key,
                                                const captures& caps) {
    auto* c = static_cast<tsc_optcnt*>(e);
    switch (key) {
    case TSCP_KEY_OPTION_NUMBER:
        c->option_number = narrow(two_form(caps));
        break;
    case TSCP_KEY_MAX_USERS:
        c->max_users = narrow(plain(caps));
        break;
    case TSCP_KEY_USED_USERS:
        c->used_users = narrow(plain(caps));
        break;
    case TSCP_KEY_AVAILABLE_USERS:
        c->available_users = narrow(plain(caps));
        break;
    case TSCP_KEY_RESERVED_USERS:
        c->reserved_users = narrow(plain(caps));
        break;
    }
}

[[gnu::always_inline]] inline void store_usedopt(element_array&, void* e, int key,
                                                 const captures& caps) {
    auto* u = static_cast<tsc_usedopt*>(e);
    switch (key) {
    case TSCP_KEY_OPTION_NUMBER:
        u->option_number = narrow(two_form(caps));
        break;
    case TSCP_KEY_OPTION_TYPE:
        u->option_type = type_word(caps[1]);
        break;
    case TSCP_KEY_REMAINING:
        u->remaining = read_signed(caps[1]);
        break;
    }
}

bool usedopt_complete(const void* e) {
    auto* u = static_cast<const tsc_usedopt*>(e);
    return u->option_number != 0 && u->option_type != TSC_TYPE_NONE;
}

[[gnu::always_inline]] inline void store_optfail(element_array& elems, void* e, int key,
                                                 const captures& caps) {
    auto* f = static_cast<tsc_optfail*>(e);
    switch (key) {
    case TSCP_KEY_OPTION_NUMBER:
        f->option_number = narrow(two_form(caps));
        break;
    case TSCP_KEY_ACTION:
        elems.set_text(f->action, caps[1]);
        break;
    case TSCP_KEY_REASON_STATUS:
        f->reason_status = static_cast<int32_t>(read_unsigned(caps[1], 10));
        elems.set_text(f->reason_text, caps[2]);
        break;
    }
}

bool optfail_complete(const void* e) {
    auto* f = static_cast<const tsc_optfail*>(e);
    return f->option_number != 0 && present(f->action) && present(f->reason_text);
}

constexpr list_layout option_list{
    TSCB_OPTION_LIST,
    4,
    {TSCP_KEY_OPTION_NUMBER, TSCP_KEY_OPTION_CODE, TSCP_KEY_MAX_USERS, TSCP_KEY_OPTION_NAME},
    4,
    store_option,
    option_complete};
constexpr list_layout optuser_list{
    TSCB_USER_LIST,
    3,
    {TSCP_KEY_USER_NAME, TSCP_KEY_USER_TYPE, TSCP_KEY_USER_CONDITION},
    3,
    store_user,
    user_complete};
constexpr list_layout user_list{TSCB_USER_LIST,
                                3,
                                {TSCP_KEY_USER_NAME, TSCP_KEY_USER_TYPE, TSCP_KEY_USER_CONDITION},
                                3,
                                store_user,
                                user_complete_with_condition};
constexpr list_layout optcnt_list{TSCB_OPTION_COUNTS,
                                  5,
                                  {TSCP_KEY_OPTION_NUMBER, TSCP_KEY_MAX_USERS, TSCP_KEY_USED_USERS,
                                   TSCP_KEY_AVAILABLE_USERS, TSCP_KEY_RESERVED_USERS},
                                  5,
                                  store_optcnt,
                                  nullptr};
constexpr list_layout usedopt_list{
    TSCB_USED_OPTIONS,
    3,
    {TSCP_KEY_OPTION_NUMBER, TSCP_KEY_OPTION_TYPE, TSCP_KEY_REMAINING},
    3,
    store_usedopt,
    usedopt_complete};
constexpr list_layout optfail_list{
    TSCB_CHANGE_FAILURES,
    3,
    {TSCP_KEY_OPTION_NUMBER, TSCP_KEY_ACTION, TSCP_KEY_REASON_STATUS},
    3,
    store_optfail,
    optfail_complete};

// The key of an object that a line gives its value to, with the captures of its match; -1 when
// the line matches none. Keys are tried in the object's order, but every pattern starts with its
// literal name and a colon and no name holds a colon, so at most one key can match a line.
// Objects normally give their keys in the trial order: the pattern of the key at the line's place
// in the object is run first, and only when it does not match is the key whose name begins the
// line looked for among the others.
[[gnu::always_inline]] inline int match_key(std::string_view line, const list_layout& layout,
                                            std::size_t place, captures& caps) {
    const int guess = place < layout.key_count ? layout.keys[place] : -1;
    if (guess >= 0 && match_pattern(line, key_pattern(guess), caps))
        return guess;
    for (std::size_t j = 0; j < layout.key_count; ++j) {
        const int k = layout.keys[j];
        if (k != guess && starts_with_key(line, k))
            return match_pattern(line, key_pattern(k), caps) ? k : -1;
    }
    return -1;
}

// Parses an object list of the given layout. A template on the layout, so that each list gets
// its own loop with the layout's keys and store routine built in.
template <const list_layout& layout> int parse_objects(const text_lines* body, tsc_blob** out) {
    captures caps;
    const std::size_t total = text_lines_count(body);
    if (total == 0 || !match(line_at(body, 0), TSCP_KEY_OBJECTS, caps))
        return TSC_E_BAD_DATA;
    const uint32_t announced = plain(caps);
    // The count is checked against the body before anything is allocated. Object i starts at
    // line 1 + i * K at the earliest, so at most ceil((total - 1) / K) objects can have lines;
    // beyond that an object is empty, which fails a list with required fields. A list without
    // required fields fills missing objects with zeros, up to what one request can ask.
    const std::size_t room = (total - 1 + layout.k - 1) / layout.k;
    if (announced > INT32_MAX)
        return TSC_E_BAD_DATA;
    if (announced > room && (layout.complete || announced > TSCP_OPTCNTS_MAX_OBJECTS))
        return TSC_E_BAD_DATA;
    const std::size_t n = announced;

    element_array elems(layout.type);
    if (rec_array_reserve(&elems.array, n < 16 ? 16 : n) != 0 ||
        rec_array_set_count(&elems.array, n) != 0)
        throw out_of_memory{};
    // The lines are read in order, each starting right after the NUL of the one before.
    const char* const bytes = body->bytes;
    const uint32_t* const ends = body->ends;
    std::size_t pos = 1;
    std::size_t start = std::size_t{ends[0]} + 1;
    for (std::size_t i = 0; i < n; ++i) {
        void* e = elems.at(i);
        const std::size_t end = pos + layout.k < total ? pos + layout.k : total;
        for (std::size_t place = 0; pos < end; ++pos, ++place) {
            const std::string_view line(bytes + start, ends[pos] - start);
            start = std::size_t{ends[pos]} + 1;
            if (int key = match_key(line, layout, place, caps); key >= 0)
                layout.store(elems, e, key, caps);
        }
        if (pos < total && ends[pos] - start == 1 && bytes[start] == '-') {
            start = std::size_t{ends[pos]} + 1;
            ++pos;
        }
        if (layout.complete && !layout.complete(e))
            return TSC_E_BAD_DATA;
    }
    return elems.finish(out);
}

int parse_option_list(const text_lines* body, tsc_blob** out) {
    return parse_objects<option_list>(body, out);
}
int parse_optuser_list(const text_lines* body, tsc_blob** out) {
    return parse_objects<optuser_list>(body, out);
}
int parse_user_list(const text_lines* body, tsc_blob** out) {
    return parse_objects<user_list>(body, out);
}
int parse_optcnt_list(const text_lines* body, tsc_blob** out) {
    return parse_objects<optcnt_list>(body, out);
}
int parse_usedopt_list(const text_lines* body, tsc_blob** out) {
    return parse_objects<usedopt_list>(body, out);
}
int parse_optfail_list(const text_lines* body, tsc_blob** out) {
    return parse_objects<optfail_list>(body, out);
}

// ------------------------------------------------------------------ other layouts

// ENUMAPP: "lines: N", then N apl-code lines; missing, unmatched, 0 and -1 lines are skipped.
int parse_line_list(const text_lines* body, tsc_blob** out) {
    captures caps;
    const std::size_t total = text_lines_count(body);
    if (total == 0 || !match(line_at(body, 0), TSCP_KEY_LINES, caps))
        return TSC_E_BAD_DATA;
    const uint64_t announced = plain(caps);
    // Lines beyond the body do not exist, so the loop never runs past it.
    const std::size_t last =
        announced < total - 1 ? static_cast<std::size_t>(announced) : total - 1;
    element_array codes(TSCB_U32_LIST);
    for (std::size_t i = 1; i <= last; ++i) {
        if (!match(line_at(body, i), TSCP_KEY_APL_CODE, caps))
            continue;
        uint32_t code = two_form(caps);
        if (code != 0 && code != all_ones && rec_array_push(&codes.array, &code) != 0)
            throw out_of_memory{};
    }
    return codes.finish(out);
}

// GETAPPINFO: objects, apl-name, apl-version, max-users, serial-no, optional num-options.
int parse_appinfo(const text_lines* body, tsc_blob** out) {
    static constexpr int required[] = {TSCP_KEY_OBJECTS, TSCP_KEY_APL_NAME, TSCP_KEY_APL_VERSION,
                                       TSCP_KEY_MAX_USERS, TSCP_KEY_SERIAL_NO};
    captures caps;
    if (text_lines_count(body) < 5)
        return TSC_E_BAD_DATA;
    element_array info(TSCB_APPINFO);
    if (rec_array_set_count(&info.array, 1) != 0)
        throw out_of_memory{};
    auto* a = static_cast<tsc_appinfo*>(info.at(0));
    for (std::size_t i = 0; i < 5; ++i) {
        if (!match(line_at(body, i), required[i], caps))
            return TSC_E_BAD_DATA;
        switch (required[i]) {
        case TSCP_KEY_APL_NAME:
            info.set_text(a->apl_name, caps[1]);
            break;
        case TSCP_KEY_APL_VERSION:
            a->apl_version = plain(caps);
            break;
        case TSCP_KEY_MAX_USERS:
            a->max_users = plain(caps);
            break;
        case TSCP_KEY_SERIAL_NO:
            a->serial_no = plain(caps);
            break;
        }
    }
    if (match(line_at(body, 5), TSCP_KEY_NUM_OPTIONS, caps))
        a->num_options = plain(caps);
    return info.finish(out);
}

// Single-value status bodies: the first line carries one value that must be neither 0 nor -1.
int parse_single(const text_lines* body, int key, tsc_blob** out) {
    captures caps;
    if (text_lines_count(body) == 0 || !match(line_at(body, 0), key, caps))
        return TSC_E_BAD_DATA;
    if (key == TSCP_KEY_OPTION_NUMBER) {
        uint16_t number = narrow(two_form(caps));
        if (number == 0)
            return TSC_E_BAD_DATA;
        return blob_new(TSCB_U16_LIST, &number, 1, out);
    }
    uint32_t value = key == TSCP_KEY_APL_CODE ? two_form(caps) : plain(caps);
    if (value == 0 || value == all_ones)
        return TSC_E_BAD_DATA;
    return blob_new(TSCB_U32_LIST, &value, 1, out);
}

int parse_version_value(const text_lines* body, tsc_blob** out) {
    return parse_single(body, TSCP_KEY_APL_VERSION, out);
}
int parse_code_value(const text_lines* body, tsc_blob** out) {
    return parse_single(body, TSCP_KEY_APL_CODE, out);
}
int parse_option_value(const text_lines* body, tsc_blob** out) {
    return parse_single(body, TSCP_KEY_OPTION_NUMBER, out);
}

// Search bodies: every line is tried against one key; the last matching line gives the text.
int parse_search(const text_lines* body, int key, tsc_blob** out) {
    captures caps;
    const std::size_t total = text_lines_count(body);
    std::size_t found = total;
    for (std::size_t i = 0; i < total; ++i)
        if (match(line_at(body, i), key, caps))
            found = i;
    if (found == total || !match(line_at(body, found), key, caps) || caps[1].empty())
        return TSC_E_BAD_DATA;
    return blob_new_text(caps[1].data(), caps[1].size(), out);
}

int parse_request_command(const text_lines* body, tsc_blob** out) {
    return parse_search(body, TSCP_KEY_REQUEST_COMMAND, out);
}
int parse_user_name(const text_lines* body, tsc_blob** out) {
    return parse_search(body, TSCP_KEY_USER_NAME, out);
}

// Runs a parser and turns a memory failure anywhere inside into its code.
int run_parser(tscp_body_parser parse, const text_lines* body, tsc_blob** out) {
    try {
        return parse(body, out);
    } catch (const out_of_memory&) {
        return TSC_E_NOMEM;
    } catch (const std::bad_alloc&) {
        return TSC_E_NOMEM;
    }
}

// The table's entries go through run_parser too, so no exception leaves the library.
template <int (*Parse)(const text_lines*, tsc_blob**)>
int guarded(const text_lines* body, tsc_blob** out) {
    if (!out)
        return TSC_E_UNKNOWN;
    return run_parser(Parse, body, out);
}

} // namespace

bool parsers_key_compiled(int key) {
    return key >= 0 && key < TSCP_KEY_COUNT &&
           compiled_keys[key].load(std::memory_order_acquire) != nullptr;
}

extern "C" {

const tscp_command_row tscp_command_table[] = {
    {"ENUMAPP", guarded<parse_line_list>, TSCB_U32_LIST},
    {"GETAPPINFO", guarded<parse_appinfo>, TSCB_APPINFO},
    {"ENUMAPPOPTS", guarded<parse_option_list>, TSCB_OPTION_LIST},
    {"ENUMOPTUSERS", guarded<parse_optuser_list>, TSCB_USER_LIST},
    {"ENUMOPTCNTS", guarded<parse_optcnt_list>, TSCB_OPTION_COUNTS},
    {"ENUMUSERS", guarded<parse_user_list>, TSCB_USER_LIST},
    {"ENUMUSEDOPTS", guarded<parse_usedopt_list>, TSCB_USED_OPTIONS},
    {nullptr, nullptr, 0},
};

const tscp_status_row tscp_status_table[] = {
    {TSC_STATUS_VERSION_DIFFERS, guarded<parse_version_value>, TSCB_U32_LIST},
    {TSC_STATUS_UNKNOWN_COMMAND, guarded<parse_request_command>, TSCB_TEXT},
    {TSC_STATUS_UNKNOWN_APPLICATION, guarded<parse_code_value>, TSCB_U32_LIST},
    {TSC_STATUS_UNKNOWN_OPTION, guarded<parse_option_value>, TSCB_U16_LIST},
    {TSC_STATUS_NO_USED_OPTIONS, guarded<parse_user_name>, TSCB_TEXT},
    {TSC_STATUS_USER_EXISTS, guarded<parse_user_name>, TSCB_TEXT},
    {TSC_STATUS_USER_RUNNING, guarded<parse_user_name>, TSCB_TEXT},
    {TSC_STATUS_OPTION_FAILURES, guarded<parse_optfail_list>, TSCB_CHANGE_FAILURES},
    {0, nullptr, 0},
};

const char* tscp_key_pattern_text(int key) {
    return key >= 0 && key < TSCP_KEY_COUNT ? key_texts[key] : nullptr;
}

const line_pattern* tscp_key_pattern(int key) {
    return key >= 0 && key < TSCP_KEY_COUNT ? key_pattern(key) : nullptr;
}

const tscp_command_row* tscp_find_command(const char* command) {
    if (!command)
        return nullptr;
    for (const tscp_command_row* row = tscp_command_table; row->command; ++row)
        if (std::strcmp(row->command, command) == 0)
            return row;
    return nullptr;
}

const tscp_status_row* tscp_find_status(int32_t status) {
    for (const tscp_status_row* row = tscp_status_table; row->status != 0; ++row)
        if (row->status == status)
            return row;
    return nullptr;
}

int tscp_response(tsc_blob* response, tsc_response_summary* summary) {
    if (!tscb_is_blob(response))
        return TSC_E_BAD_BLOB;
    if (response->type != TSCB_RESPONSE || !response->data || response->count < 1 ||
        response->elem_size != static_cast<int32_t>(sizeof(tsc_response_data)))
        return TSC_E_BLOB_TYPE;
    auto* r = static_cast<tsc_response_data*>(response->data);

    // A response is parsed once; dispatching it again hands out the same record.
    if (!r->parsed && r->status != TSC_STATUS_OK) {
        tscp_body_parser parse = nullptr;
        if (r->status < TSC_STATUS_REFUSED) {
            const tscp_command_row* row = tscp_find_command(text_buf_str(&r->command));
            if (!row)
                return TSC_E_UNKNOWN;
            parse = row->parse;
        } else if (const tscp_status_row* row = tscp_find_status(r->status)) {
            parse = row->parse;
        }
        if (parse) {
            tsc_blob* parsed = nullptr;
            if (int rc = parse(&r->body, &parsed))
                return rc;
            parsed->owner = response;
            r->parsed = parsed;
        }
    }
    if (summary) {
        summary->command = text_buf_str(&r->command);
        summary->status = r->status;
        summary->status_text = text_buf_str(&r->status_text);
        summary->record = r->parsed;
    }
    return TSC_OK;
}

} // extern "C"
