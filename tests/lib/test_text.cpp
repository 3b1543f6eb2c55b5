// Text utilities: texts, lists, the line reader, delimited line patterns, the
// text map and the record array.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tesk/errors.h"
#include "tesk/text.h"

using tesk::view;

namespace {

struct list_guard {
    text_list l = TEXT_LIST_INIT;
    ~list_guard() { text_list_clear(&l); }
};

struct buf_guard {
    text_buf b = TEXT_BUF_INIT;
    ~buf_guard() { text_buf_clear(&b); }
};

size_t count_of(const text_list* l) {
    return text_list_count(l);
}
size_t count_of(const text_lines* l) {
    return text_lines_count(l);
}

// Every entry of a text list or of packed lines, in order.
template <class List> std::vector<std::string> entries(const List* l) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count_of(l); ++i)
        out.emplace_back(view(l, i));
    return out;
}

} // namespace

// ------------------------------------------------------------------ text_buf

TEST(TextBuf, EmptyTextReadsAsEmptyString) {
    text_buf t = TEXT_BUF_INIT;
    EXPECT_STREQ(text_buf_str(&t), "");
    EXPECT_STREQ(text_buf_str(nullptr), "");
    EXPECT_EQ(text_buf_len(nullptr), 0u);
    text_buf_clear(&t);
    text_buf_clear(nullptr);
}

TEST(TextBuf, SetAppendAndByteCounts) {
    buf_guard g;
    ASSERT_EQ(text_buf_set(&g.b, "hello"), 0);
    ASSERT_EQ(text_buf_append(&g.b, " world"), 0);
    EXPECT_EQ(view(&g.b), "hello world");

    ASSERT_EQ(text_buf_set_n(&g.b, "abcdef", 3), 0); // first n bytes
    EXPECT_EQ(view(&g.b), "abc");
    ASSERT_EQ(text_buf_set_n(&g.b, "abcdef", 0), 0); // n < 1: up to the NUL
    EXPECT_EQ(view(&g.b), "abcdef");
    ASSERT_EQ(text_buf_set_n(&g.b, "xy", -5), 0);
    EXPECT_EQ(view(&g.b), "xy");

    ASSERT_EQ(text_buf_append_n(&g.b, "a\0b", 3), 0); // bytes, NUL included
    EXPECT_EQ(view(&g.b), std::string("xya\0b", 5));
    EXPECT_EQ(g.b.data[g.b.len], '\0');

    ASSERT_EQ(text_buf_set(&g.b, nullptr), 0);
    EXPECT_EQ(text_buf_len(&g.b), 0u);
    ASSERT_EQ(text_buf_set(&g.b, "z"), 0);
    ASSERT_EQ(text_buf_set(&g.b, ""), 0);
    EXPECT_STREQ(text_buf_str(&g.b), "");
}

TEST(TextBuf, SourceInsideTheTextItself) {
    buf_guard g;
    ASSERT_EQ(text_buf_set(&g.b, "0123456789"), 0);
    ASSERT_EQ(text_buf_set(&g.b, g.b.data + 4), 0);
    EXPECT_EQ(view(&g.b), "456789");
    // Appending the text to itself forces a new block while reading the old one.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(text_buf_append(&g.b, g.b.data), 0);
    EXPECT_EQ(text_buf_len(&g.b), 6u * 64);
    EXPECT_EQ(view(&g.b).substr(378), "456789");
}

TEST(TextBuf, FormatReplacesAndReturnsLength) {
    buf_guard g;
    ASSERT_EQ(text_buf_set(&g.b, "old"), 0);
    EXPECT_EQ(text_buf_format(&g.b, "%s-%d-0x%08X", "v", 42, 0xABCu), 15);
    EXPECT_EQ(view(&g.b), "v-42-0x00000ABC");
    // An argument pointing into the text, and a result beyond any small buffer.
    EXPECT_EQ(text_buf_format(&g.b, "[%s]%0500d", g.b.data, 7), 517);
    EXPECT_EQ(view(&g.b).substr(0, 17), "[v-42-0x00000ABC]");
    EXPECT_EQ(g.b.data[516], '7');
    EXPECT_EQ(text_buf_format(&g.b, "%s", ""), 0);
    EXPECT_EQ(text_buf_len(&g.b), 0u);
}

// ----------------------------------------------------------------- text_list

TEST(TextList, AbsentEntriesReadAsEmpty) {
    list_guard g;
    ASSERT_EQ(text_list_resize(&g.l, 3), 0);
    EXPECT_EQ(text_list_count(&g.l), 3u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(text_list_get(&g.l, i), "");
        EXPECT_FALSE(text_list_present(&g.l, i));
    }
    ASSERT_EQ(text_list_set(&g.l, 1, "b"), 0);
    EXPECT_TRUE(text_list_present(&g.l, 1));
    ASSERT_EQ(text_list_set(&g.l, 1, ""), 0); // an empty source makes the entry absent
    EXPECT_FALSE(text_list_present(&g.l, 1));
    EXPECT_STREQ(text_list_get(nullptr, 0), "");
}

TEST(TextList, SetOutsideTheListFailsAndChangesNothing) {
    list_guard g;
    ASSERT_EQ(text_list_append(&g.l, "a"), 0);
    EXPECT_EQ(text_list_set(&g.l, 1, "x"), TSC_E_UNKNOWN);
    EXPECT_EQ(text_list_set(&g.l, static_cast<size_t>(-1), "x"), TSC_E_UNKNOWN);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"a"}));
}

TEST(TextList, ResizeAppendAndClear) {
    list_guard g;
    ASSERT_EQ(text_list_append(&g.l, "a"), 0);
    ASSERT_EQ(text_list_append(&g.l, nullptr), 0);
    ASSERT_EQ(text_list_append_n(&g.l, "c\0d", 3), 0);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"a", "", std::string("c\0d", 3)}));
    ASSERT_EQ(text_list_resize(&g.l, 1), 0);
    // Growing again gives absent entries, not the dropped texts.
    ASSERT_EQ(text_list_resize(&g.l, 3), 0);
    EXPECT_FALSE(text_list_present(&g.l, 2));
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"a", "", ""}));
    text_list_clear(&g.l);
    EXPECT_EQ(text_list_count(&g.l), 0u);
    ASSERT_EQ(text_list_append(&g.l, "again"), 0);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"again"}));
}

// --------------------------------------------------------------- text_lines

namespace {

struct lines_guard {
    text_lines l = TEXT_LINES_INIT;
    ~lines_guard() { text_lines_clear(&l); }
};

} // namespace

TEST(TextLines, ReadLikeATextList) {
    lines_guard g;
    EXPECT_STREQ(text_lines_get(&g.l, 0), "");
    ASSERT_EQ(text_lines_append(&g.l, "a"), 0);
    ASSERT_EQ(text_lines_append(&g.l, nullptr), 0);
    ASSERT_EQ(text_lines_append_n(&g.l, "c\0d", 3), 0);
    ASSERT_EQ(text_lines_append(&g.l, ""), 0);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"a", "", std::string("c\0d", 3), ""}));
    // An empty line is there but reads as an absent entry of a text list would.
    EXPECT_EQ(text_lines_count(&g.l), 4u);
    EXPECT_TRUE(text_lines_present(&g.l, 0));
    EXPECT_FALSE(text_lines_present(&g.l, 1));
    EXPECT_FALSE(text_lines_present(&g.l, 3));
    EXPECT_FALSE(text_lines_present(&g.l, 4));
    EXPECT_STREQ(text_lines_get(&g.l, 1), "");
    EXPECT_STREQ(text_lines_get(&g.l, 2), "c"); // NUL-terminated, up to the NUL inside
    EXPECT_EQ(text_lines_len(&g.l, 2), 3u);
    EXPECT_STREQ(text_lines_get(&g.l, 9), "");
    EXPECT_STREQ(text_lines_get(nullptr, 0), "");
    EXPECT_EQ(text_lines_count(nullptr), 0u);
    // One block of lines and NULs, and the offset of each NUL.
    EXPECT_EQ(std::string(g.l.bytes, g.l.used), std::string("a\0\0c\0d\0\0", 8));
    EXPECT_EQ(std::vector<uint32_t>(g.l.ends, g.l.ends + g.l.count),
              (std::vector<uint32_t>{1, 2, 6, 7}));
    text_lines_clear(&g.l);
    EXPECT_EQ(text_lines_count(&g.l), 0u);
    ASSERT_EQ(text_lines_append(&g.l, "again"), 0);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"again"}));
}

TEST(TextLines, BufferCutIntoLinesInPlace) {
    const std::string text = "status\r\nab\r\n\r\nx\ry\nz\r\n.\r\n";
    char* block = static_cast<char*>(std::malloc(text.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, text.data(), text.size());
    lines_guard g;
    ASSERT_EQ(text_lines_append(&g.l, "dropped"), 0);
    ASSERT_EQ(text_lines_take_storage(&g.l, block, text.size()), 0);
    EXPECT_EQ(text_lines_count(&g.l), 0u);
    ASSERT_EQ(text_lines_reserve(&g.l, 3, 0), 0);
    // The lines after the first, each taken from inside the block and laid over the line end
    // before it: the block stays the list's only byte storage.
    for (std::size_t at : {8u, 12u, 14u})
        ASSERT_EQ(text_lines_append_n(&g.l, block + at, text.find("\r\n", at) - at), 0);
    EXPECT_EQ(g.l.bytes, block);
    EXPECT_EQ(g.l.cap, 3u);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"ab", "", "x\ry\nz"}));
    text_lines_shrink(&g.l);
    EXPECT_EQ(g.l.room, g.l.used);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"ab", "", "x\ry\nz"}));
    // A source inside the storage survives the storage growing under it.
    ASSERT_EQ(text_lines_append_n(&g.l, text_lines_get(&g.l, 2), 5), 0);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"ab", "", "x\ry\nz", "x\ry\nz"}));

    EXPECT_EQ(text_lines_take_storage(&g.l, nullptr, 8), TSC_E_UNKNOWN);
    EXPECT_EQ(text_lines_take_storage(nullptr, block, 8), TSC_E_UNKNOWN);
}

TEST(TextLines, FromATextListAndTheOffsetBound) {
    list_guard from;
    ASSERT_EQ(text_list_resize(&from.l, 2), 0);
    ASSERT_EQ(text_list_set(&from.l, 1, "second"), 0);
    ASSERT_EQ(text_list_append_n(&from.l, "x\0y", 3), 0);
    lines_guard g;
    ASSERT_EQ(text_lines_append(&g.l, "replaced"), 0);
    ASSERT_EQ(text_lines_assign_list(&g.l, &from.l), 0);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"", "second", std::string("x\0y", 3)}));
    EXPECT_EQ(g.l.used, g.l.room); // sized once for the whole list
    ASSERT_EQ(text_lines_assign_list(&g.l, nullptr), 0);
    EXPECT_EQ(text_lines_count(&g.l), 0u);

    // The offsets are 32-bit: a line whose NUL would lie beyond them does not fit.
    text_lines big = TEXT_LINES_INIT;
    big.used = UINT32_MAX - 2;
    EXPECT_EQ(text_lines_append_n(&big, "abc", 3), TSC_E_NOMEM);
    EXPECT_EQ(big.count, 0u);
    EXPECT_EQ(big.bytes, nullptr);
}

// ---------------------------------------------------------------- read_line

namespace {

std::vector<std::string> read_all(const std::string& content, int* last = nullptr) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
    std::vector<std::string> lines;
    buf_guard g;
    int rc;
    for (int guard = 0; (rc = read_line(&g.b, f)) == 1 && guard < 100000; ++guard)
        lines.emplace_back(view(&g.b));
    if (last)
        *last = rc;
    std::fclose(f);
    return lines;
}

} // namespace

TEST(ReadLine, LineEnds) {
    using L = std::vector<std::string>;
    const struct {
        const char* name;
        std::string input;
        L lines;
    } cases[] = {
        {"empty file", "", {}},
        {"line feed", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"two CRs and LF are one end", "a\r\r\nb", {"a", "b"}},
        {"two LFs enclose an empty line", "a\n\nb", {"a", "", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"only CR LF", "\r\n", {""}},
        {"single character without end", "x", {"x"}},
        {"NUL bytes kept", std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int last = 1;
        EXPECT_EQ(read_all(c.input, &last), c.lines);
        EXPECT_EQ(last, 0);
    }
}

TEST(ReadLine, LongLineWithoutEnd) {
    std::string big(300000, 'q');
    big[123456] = '\0';
    EXPECT_EQ(read_all("first\n" + big), (std::vector<std::string>{"first", big}));
}

TEST(ReadLine, ReadErrorIsNotEndOfFile) {
    FILE* f = std::fopen("/", "r"); // opening a folder succeeds; reading it fails
    if (!f)
        GTEST_SKIP() << "cannot open a folder as a stream here";
    buf_guard g;
    EXPECT_EQ(read_line(&g.b, f), TSC_E_UNKNOWN);
    std::fclose(f);
    EXPECT_EQ(read_line(&g.b, nullptr), TSC_E_UNKNOWN);
}

// ------------------------------------------------------------- line_pattern

TEST(LinePattern, InvalidDelimitedTextsGiveNoPattern) {
    for (const char* text :
         {"", "   ", "abc/", "a/x/", "1/x/", "\\/x/", "/x/q", "/x/iQ", "/x/i-"}) {
        SCOPED_TRACE(text);
        line_pattern* p = pattern_compile(text);
        EXPECT_EQ(p, nullptr);
        pattern_free(p);
    }
    EXPECT_EQ(pattern_compile(nullptr), nullptr);
}

TEST(LinePattern, DelimitersFlagsAndSubjects) {
    const struct {
        const char* pattern;
        std::string subject;
        int result;
    } cases[] = {
        // The last delimiter closes the expression: "^a/b".
        {"/^a/b/", "a/b", 1},
        {"/^a/b/", "ab", 0},
        {"#x#i", "X", 1},
        {"#x#", "X", 0},
        {" \t/x/", "x", 1},   // leading white space before the delimiter
        {"/abc", "xxabc", 1}, // no closing delimiter: all is expression
        {"/a/ i\n", "A", 1},  // blanks and line feeds among the flags
        {"/b/A", "ab", 0},    // anchored
        {"/a$/", "a\n", 1},
        {"/a$/E", "a\n", 0}, // dollar only at the very end
        {"/^b/", "a\nb", 0},
        {"/^b/m", "a\nb", 1}, // multiline
        {"/a.b/", "a\nb", 0},
        {"/a.b/s", "a\nb", 1},  // dot matches all
        {"/a b/x", "ab", 1},    // extended
        {"/a/X", "a", 1},       // accepted, no effect
        {"/\\xff/", "\xff", 1}, // bytes, no UTF
        {"/^a.c$/", std::string("a\0c", 3), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
        line_pattern* p = pattern_compile(c.pattern);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(pattern_ok(p));
        EXPECT_EQ(pattern_match_n(c.subject.data(), c.subject.size(), p, nullptr), c.result);
        pattern_free(p);
    }
}

TEST(LinePattern, UngreedyFlagChangesCapture) {
    list_guard g;
    EXPECT_EQ(pattern_match_text("aaa", "/(a+)/U", &g.l), 2);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(pattern_match_text("aaa", "/(a+)/", &g.l), 2);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"aaa", "aaa"}));
}

TEST(LinePattern, FailedExpressionKeepsErrorAndNeverMatches) {
    line_pattern* p = pattern_compile("/ab(c/");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(pattern_ok(p));
    EXPECT_STRNE(pattern_error(p), "");
    EXPECT_EQ(pattern_error_offset(p), 4u);
    list_guard g;
    ASSERT_EQ(text_list_append(&g.l, "stale"), 0);
    EXPECT_EQ(pattern_match("abc", p, &g.l), 0);
    EXPECT_EQ(text_list_count(&g.l), 0u);
    pattern_free(p);
    // An unknown escape is an error (what the X flag once asked for).
    p = pattern_compile("/\\k/X");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(pattern_ok(p));
    pattern_free(p);
}

TEST(LinePattern, SlotCount) {
    const struct {
        const char* pattern;
        int slots;
    } cases[] = {{"/a/", 20}, {"/(a)/", 20}, {"/(a)(b)(c)/", 21}, {"/((((((a))))))/", 30}};
    for (const auto& c : cases) {
        line_pattern* p = pattern_compile(c.pattern);
        EXPECT_EQ(pattern_slots(p), c.slots) << c.pattern;
        pattern_free(p);
    }
}

TEST(PatternMatch, ValueLineAndMismatch) {
    line_pattern* p = pattern_compile("/^port:\\s*(.{1,63})$/");
    ASSERT_NE(p, nullptr);
    list_guard g;
    EXPECT_EQ(pattern_match("port: 1234", p, &g.l), 2);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"port: 1234", "1234"}));
    EXPECT_EQ(pattern_match("xport: 1234", p, &g.l), 0);
    EXPECT_EQ(text_list_count(&g.l), 0u);
    // Empty or absent subject, absent pattern.
    ASSERT_EQ(text_list_append(&g.l, "stale"), 0);
    EXPECT_EQ(pattern_match("", p, &g.l), 0);
    EXPECT_EQ(text_list_count(&g.l), 0u);
    EXPECT_EQ(pattern_match(nullptr, p, &g.l), 0);
    EXPECT_EQ(pattern_match("port: 1", nullptr, &g.l), 0);
    pattern_free(p);
}

TEST(PatternMatch, AbsentAndEmptyGroups) {
    list_guard g;
    // Group 1 does not take part; group 2 does.
    EXPECT_EQ(pattern_match_text("b", "/^(a)?(b)$/", &g.l), 3);
    EXPECT_FALSE(text_list_present(&g.l, 1));
    EXPECT_STREQ(text_list_get(&g.l, 1), "");
    EXPECT_STREQ(text_list_get(&g.l, 2), "b");
    // An empty group is absent as well; trailing unset groups are not counted.
    EXPECT_EQ(pattern_match_text("b", "/^(a*)b(c)?$/", &g.l), 2);
    EXPECT_FALSE(text_list_present(&g.l, 1));
    // A shorter match after a longer one leaves exactly its own entries.
    EXPECT_EQ(pattern_match_text("xy", "/^(x)(y)$/", &g.l), 3);
    EXPECT_EQ(pattern_match_text("x", "/^(x)$/", &g.l), 2);
    EXPECT_EQ(entries(&g.l), (std::vector<std::string>{"x", "x"}));
}

TEST(PatternMatch, TextFormFailsOnBadPattern) {
    list_guard g;
    ASSERT_EQ(text_list_append(&g.l, "stale"), 0);
    EXPECT_EQ(pattern_match_text("abc", "abc", &g.l), -1);
    EXPECT_EQ(text_list_count(&g.l), 0u);
    EXPECT_EQ(pattern_match_text("abc", "/(/", &g.l),
              0); // compiles to a pattern without expression
}

TEST(PatternMatch, SharedPatternFromSeveralThreads) {
    static line_pattern* const p = pattern_compile("/^([a-z]+):\\s*(\\d+)$/");
    ASSERT_NE(p, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            list_guard g;
            std::string key(static_cast<size_t>(t + 1), static_cast<char>('a' + t));
            for (int i = 0; i < 5000; ++i) {
                std::string line = key + ": " + std::to_string(i);
                if (pattern_match(line.c_str(), p, &g.l) != 3 || view(&g.l, 1) != key ||
                    view(&g.l, 2) != std::to_string(i))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ----------------------------------------------------------------- text_map

namespace {

int collect(const char* key, const char* value, void* ctx) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(std::string(key) + "=" + value);
    return 0;
}

} // namespace

TEST(TextMap, CaseInsensitiveKeysReplaceAndBucketOrder) {
    text_map m = TEXT_MAP_INIT;
    ASSERT_EQ(text_map_init(&m, 17, 1), 0);
    // "R" (82) and "a" (upper-cased 65) share bucket 14; "B" (66) is in 15.
    ASSERT_EQ(text_map_set(&m, "R", "1"), 0);
    ASSERT_EQ(text_map_set(&m, "B", "2"), 0);
    ASSERT_EQ(text_map_set(&m, "a", "3"), 0);
    ASSERT_EQ(text_map_set(&m, "b", "4"), 0); // same key as "B": replaced
    EXPECT_EQ(text_map_count(&m), 3u);
    EXPECT_STREQ(text_map_get(&m, "A"), "3");
    EXPECT_STREQ(text_map_get(&m, "B"), "4");
    EXPECT_EQ(text_map_get(&m, "C"), nullptr);
    std::vector<std::string> seen;
    text_map_foreach(&m, collect, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"R=1", "a=3", "B=4"}));
    text_map_clear(&m);
    EXPECT_EQ(text_map_count(&m), 0u);
    EXPECT_EQ(text_map_get(&m, "R"), nullptr);
    ASSERT_EQ(text_map_set(&m, "0000ABCD", "x"), 0); // still usable after clear
    EXPECT_STREQ(text_map_get(&m, "0000abcd"), "x");
    text_map_free(&m);
}

TEST(TextMap, CaseSensitiveKeysAreDistinct) {
    text_map m = TEXT_MAP_INIT;
    ASSERT_EQ(text_map_init(&m, 31, 0), 0);
    ASSERT_EQ(text_map_set(&m, "Key", "upper"), 0);
    ASSERT_EQ(text_map_set(&m, "key", "lower"), 0);
    EXPECT_EQ(text_map_count(&m), 2u);
    EXPECT_STREQ(text_map_get(&m, "Key"), "upper");
    EXPECT_STREQ(text_map_get(&m, "key"), "lower");
    EXPECT_EQ(text_map_get(&m, "KEY"), nullptr);
    text_map_free(&m);
    EXPECT_EQ(text_map_set(&m, "k", "v"), TSC_E_UNKNOWN); // freed map
}

// ---------------------------------------------------------------- rec_array

TEST(RecArray, GrowsZeroFilled) {
    struct rec {
        int a;
        char name[10];
    };
    rec_array arr;
    ASSERT_EQ(rec_array_init(&arr, sizeof(rec)), 0);
    ASSERT_EQ(rec_array_set_count(&arr, 1), 0);
    EXPECT_GE(arr.cap, 4u); // grows by at least four elements
    auto* r = static_cast<rec*>(rec_array_at(&arr, 0));
    ASSERT_NE(r, nullptr);
    r->a = 7;
    std::memset(r->name, 'x', sizeof r->name);
    EXPECT_EQ(rec_array_at(&arr, 1), nullptr);
    // Shrinking and growing again gives zero-filled elements, not the old ones.
    ASSERT_EQ(rec_array_set_count(&arr, 0), 0);
    ASSERT_EQ(rec_array_set_count(&arr, 40), 0);
    for (size_t i = 0; i < 40; ++i) {
        auto* e = static_cast<rec*>(rec_array_at(&arr, i));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->a, 0);
        EXPECT_EQ(e->name[9], 0);
    }
    rec copy{5, "five"};
    ASSERT_EQ(rec_array_push(&arr, &copy), 0);
    EXPECT_EQ(arr.count, 41u);
    EXPECT_STREQ(static_cast<rec*>(rec_array_at(&arr, 40))->name, "five");
    rec_array_clear(&arr);
    EXPECT_EQ(arr.count, 0u);
    EXPECT_EQ(arr.elem_size, sizeof(rec));
    EXPECT_EQ(rec_array_init(&arr, 0), TSC_E_UNKNOWN);
}
