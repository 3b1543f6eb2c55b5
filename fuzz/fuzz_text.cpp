// The text utilities under a sequence of operations from the input, each checked against a
// plain model: a text_buf against std::string, a text_list against a vector of optional texts,
// a text_map against its documented order (bucket by bucket, each in insertion order), a
// rec_array against a vector of records, read_line against the documented line ends; and
// pattern_match_text on pattern and subject texts of the input.
#include "fuzz_input.h"
#include "tesk/errors.h"
#include "tesk/text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const char* rule) {
    std::fprintf(stderr, "==fuzz== %s\n", rule);
    std::abort();
}

// What a NUL-terminated reading of `s` sees.
std::string c_text(const std::string& s) {
    return std::string(s.c_str());
}

void check_buf(const text_buf& t, const std::string& model) {
    if (text_buf_len(&t) != model.size() ||
        std::memcmp(text_buf_str(&t), model.data(), model.size()) != 0 ||
        text_buf_str(&t)[model.size()] != '\0')
        fail("text_buf differs from its model");
}

void check_list(const text_list& l, const std::vector<std::optional<std::string>>& model) {
    if (text_list_count(&l) != model.size())
        fail("text_list count differs from its model");
    for (std::size_t i = 0; i < model.size(); ++i) {
        const std::string want = model[i].value_or("");
        if (text_list_present(&l, i) != (model[i].has_value() ? 1 : 0) ||
            text_list_len(&l, i) != want.size() ||
            std::memcmp(text_list_get(&l, i), want.data(), want.size()) != 0 ||
            (text_list_at(&l, i) != nullptr) != model[i].has_value())
            fail("text_list entry differs from its model");
    }
    if (text_list_present(&l, model.size()) || *text_list_get(&l, model.size()) ||
        text_list_len(&l, model.size()) != 0)
        fail("text_list reads an entry past its count");
}

// The documented map order: bucket by bucket, each bucket in insertion order.
struct map_model {
    std::size_t buckets = 1;
    bool ignore_case = false;
    std::vector<std::pair<std::string, std::string>> entries; // insertion order

    static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
    bool same(const std::string& a, const std::string& b) const {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (ignore_case ? upper(a[i]) != upper(b[i]) : a[i] != b[i])
                return false;
        return true;
    }
    std::size_t bucket(const std::string& k) const {
        uint32_t h = 0;
        for (char c : k)
            h = h * 33 + static_cast<unsigned char>(ignore_case ? upper(c) : c);
        return h % buckets;
    }
    void set(const std::string& k, const std::string& v) {
        for (auto& e : entries)
            if (same(e.first, k)) {
                e.second = v;
                return;
            }
        entries.emplace_back(k, v);
    }
    const std::string* get(const std::string& k) const {
        for (auto& e : entries)
            if (same(e.first, k))
                return &e.second;
        return nullptr;
    }
    std::vector<std::pair<std::string, std::string>> order() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (std::size_t b = 0; b < buckets; ++b)
            for (auto& e : entries)
                if (bucket(e.first) == b)
                    out.push_back(e);
        return out;
    }
};

void check_map(const text_map& m, const map_model& model, std::size_t stop_after) {
    if (text_map_count(&m) != model.entries.size())
        fail("text_map count differs from its model");
    struct walk {
        std::vector<std::pair<std::string, std::string>> seen;
        std::size_t stop;
    } w{{}, stop_after};
    int r = text_map_foreach(
        &m,
        [](const char* k, const char* v, void* ctx) {
            auto* w = static_cast<walk*>(ctx);
            w->seen.emplace_back(k, v);
            return w->seen.size() == w->stop ? 7 : 0;
        },
        &w);
    auto want = model.order();
    if (stop_after && stop_after <= want.size()) {
        want.resize(stop_after);
        if (r != 7)
            fail("text_map_foreach does not stop when the callback asks");
    } else if (r != 0) {
        fail("text_map_foreach returns non-zero without being stopped");
    }
    if (w.seen != want)
        fail("text_map order differs from its model");
}

void check_array(const rec_array& a, const std::vector<std::string>& model) {
    if (a.count != model.size() || a.cap < a.count)
        fail("rec_array count differs from its model");
    for (std::size_t i = 0; i < model.size(); ++i) {
        const void* e = rec_array_at(&a, i);
        if (!e || std::memcmp(e, model[i].data(), a.elem_size) != 0)
            fail("rec_array element differs from its model");
    }
    if (rec_array_at(&a, model.size()))
        fail("rec_array gives an element past its count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::input_reader in(data, size);
    text_buf t = TEXT_BUF_INIT;
    std::string tm;
    text_list l = TEXT_LIST_INIT;
    std::vector<std::optional<std::string>> lm;
    text_map m = TEXT_MAP_INIT;
    map_model mm;
    mm.buckets = in.u8() % 8 + 1;
    mm.ignore_case = in.u8() & 1;
    if (text_map_init(&m, mm.buckets, mm.ignore_case) != 0)
        fail("text_map_init failed");
    rec_array a{};
    std::vector<std::string> am;
    const std::size_t elem = in.u8() % 16 + 1;
    if (rec_array_init(&a, elem) != 0)
        fail("rec_array_init failed");

    for (int step = 0; step < 256 && !in.empty(); ++step) {
        const uint8_t op = in.u8();
        switch (op % 24) {
        case 0: {
            std::string s = in.counted();
            text_buf_set(&t, s.c_str());
            tm = c_text(s);
            break;
        }
        case 1: {
            std::string s = in.counted();
            long n = static_cast<int8_t>(in.u8());
            if (n > static_cast<long>(s.size()))
                n = static_cast<long>(s.size());
            text_buf_set_n(&t, s.c_str(), n);
            tm = n < 1 ? c_text(s) : s.substr(0, static_cast<std::size_t>(n));
            break;
        }
        case 2: {
            std::string s = in.counted();
            text_buf_append(&t, s.c_str());
            tm += c_text(s);
            break;
        }
        case 3: {
            std::string s = in.counted();
            text_buf_append_n(&t, s.data(), s.size());
            tm += s;
            break;
        }
        case 4: {
            char c = static_cast<char>(in.u8());
            text_buf_append_char(&t, c);
            tm += c;
            break;
        }
        case 5: {
            // A fixed format whose arguments come from the input, one of them the text itself.
            std::string s = in.counted();
            int n = static_cast<int8_t>(in.u8());
            std::string old = tm;
            int r = text_buf_format(&t, "%s|%d|%s", c_text(s).c_str(), n, text_buf_str(&t));
            tm = c_text(s) + "|" + std::to_string(n) + "|" + c_text(old);
            if (r != static_cast<int>(tm.size()))
                fail("text_buf_format returns another length than it wrote");
            break;
        }
        case 6: {
            std::size_t n = in.u8();
            text_buf_truncate(&t, n);
            if (n < tm.size())
                tm.resize(n);
            break;
        }
        case 7:
            text_buf_clear(&t);
            tm.clear();
            break;
        case 8: {
            // Set from a text inside the buffer itself.
            std::size_t at = in.u8();
            if (at < tm.size()) {
                text_buf_set(&t, text_buf_str(&t) + at);
                tm = c_text(tm.substr(at));
            }
            break;
        }
        case 9: {
            std::size_t n = in.u8() % 64;
            if (text_list_resize(&l, n) != 0)
                fail("text_list_resize failed");
            lm.resize(n);
            break;
        }
        case 10: {
            std::size_t i = in.u8();
            std::string s = in.counted();
            int r = text_list_set(&l, i, s.c_str());
            if (i >= lm.size()) {
                if (r != TSC_E_UNKNOWN)
                    fail("text_list_set past the count is not refused");
            } else {
                lm[i] = c_text(s).empty() ? std::nullopt : std::optional(c_text(s));
            }
            break;
        }
        case 11: {
            std::size_t i = in.u8();
            std::string s = in.counted();
            int r = text_list_set_n(&l, i, s.data(), s.size());
            if (i >= lm.size()) {
                if (r != TSC_E_UNKNOWN)
                    fail("text_list_set_n past the count is not refused");
            } else {
                lm[i] = s.empty() ? std::nullopt : std::optional(s);
            }
            break;
        }
        case 12: {
            std::string s = in.counted();
            text_list_append(&l, s.c_str());
            lm.push_back(c_text(s).empty() ? std::nullopt : std::optional(c_text(s)));
            break;
        }
        case 13: {
            std::string s = in.counted();
            text_list_append_n(&l, s.data(), s.size());
            lm.push_back(s.empty() ? std::nullopt : std::optional(s));
            break;
        }
        case 14:
            text_list_clear(&l);
            lm.clear();
            break;
        case 15: {
            std::string k = c_text(in.counted()), v = c_text(in.counted());
            if (text_map_set(&m, k.c_str(), v.c_str()) != 0)
                fail("text_map_set failed");
            mm.set(k, v);
            break;
        }
        case 16: {
            std::string k = c_text(in.counted());
            const char* got = text_map_get(&m, k.c_str());
            const std::string* want = mm.get(k);
            if ((got != nullptr) != (want != nullptr) || (got && *want != got))
                fail("text_map_get differs from its model");
            break;
        }
        case 17:
            check_map(m, mm, in.u8() % 4);
            break;
        case 18:
            text_map_clear(&m);
            mm.entries.clear();
            break;
        case 19: {
            std::size_t n = in.u8();
            if (rec_array_reserve(&a, n) != 0 || a.cap < n)
                fail("rec_array_reserve gave less room than asked for");
            break;
        }
        case 20: {
            std::size_t n = in.u8();
            if (rec_array_set_count(&a, n) != 0)
                fail("rec_array_set_count failed");
            am.resize(n, std::string(elem, '\0'));
            break;
        }
        case 21: {
            std::string e = in.counted();
            e.resize(elem, '\0');
            bool zero = in.u8() & 1;
            if (rec_array_push(&a, zero ? nullptr : e.data()) != 0)
                fail("rec_array_push failed");
            am.push_back(zero ? std::string(elem, '\0') : e);
            break;
        }
        case 22:
            rec_array_clear(&a);
            am.clear();
            break;
        default: {
            std::string pattern = c_text(in.counted()), subject = c_text(in.counted());
            int r = pattern_match_text(subject.c_str(), pattern.c_str(), &l);
            if (r < -1 || r > 0x10000)
                fail("pattern_match_text gives an impossible count");
            // The match replaced the list: read it back into the model.
            lm.clear();
            for (std::size_t i = 0; i < text_list_count(&l); ++i)
                lm.push_back(
                    text_list_present(&l, i)
                        ? std::optional(std::string(text_list_get(&l, i), text_list_len(&l, i)))
                        : std::nullopt);
            if (r >= 0 && text_list_count(&l) != static_cast<std::size_t>(r))
                fail("pattern_match_text leaves another number of captures than it returns");
            break;
        }
        }
        check_buf(t, tm);
        check_list(l, lm);
        check_array(a, am);
    }
    check_map(m, mm, 0);

    // What is left of the input, read as a file line by line.
    std::string file;
    while (!in.empty())
        file += static_cast<char>(in.u8());
    if (!file.empty()) {
        FILE* f = fmemopen(file.data(), file.size(), "r");
        if (!f)
            fail("fmemopen failed");
        std::vector<std::string> lines;
        text_buf line = TEXT_BUF_INIT;
        int r;
        while ((r = read_line(&line, f)) == 1)
            lines.emplace_back(text_buf_str(&line), text_buf_len(&line));
        std::fclose(f);
        text_buf_clear(&line);
        if (r != 0 || lines != fuzz::file_lines(file))
            fail("read_line splits a file otherwise than its line ends say");
    }

    text_buf_clear(&t);
    text_list_clear(&l);
    text_map_free(&m);
    rec_array_clear(&a);
    return 0;
}
