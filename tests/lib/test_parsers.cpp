// Response bodies into records: key lines, number rules, layouts, tables and dispatch.
#include "tesk/parsers.h"

#include "../../lib/src/parsers_testing.h"
#include "../../lib/src/records_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct blob_deleter {
    void operator()(tsc_blob* b) const { tscb_free(b); }
};
using blob_ptr = std::unique_ptr<tsc_blob, blob_deleter>;

// A queued answer as the exchange builds it. An empty line is an absent body entry.
blob_ptr response(const char* command, int status, const std::vector<std::string>& lines) {
    text_buf line = TEXT_BUF_INIT;
    text_buf_format(&line, "%03d%c status", status, lines.empty() ? ' ' : '-');
    text_list body = TEXT_LIST_INIT;
    for (const auto& l : lines)
        text_list_append_n(&body, l.data(), l.size());
    tsc_blob* r = nullptr;
    EXPECT_EQ(blob_new_response(command, &line, status, "status", &body, &r), 0);
    return blob_ptr(r);
}

const tsc_blob* parsed_of(const tsc_blob* r) {
    return static_cast<const tsc_response_data*>(r->data)->parsed;
}

// Dispatch and give the parsed record (null on failure, with the code in rc).
const tsc_blob* dispatch(const blob_ptr& r, int& rc) {
    tsc_response_summary s{};
    rc = tscp_response(r.get(), &s);
    return rc == 0 ? s.record : nullptr;
}

std::vector<std::string> with_objects(int n, std::vector<std::string> lines) {
    lines.insert(lines.begin(), "objects: " + std::to_string(n));
    return lines;
}

TEST(Parsers, EveryPatternCompilesOnceAndKeepsItsText) {
    for (int k = 0; k < TSCP_KEY_COUNT; ++k) {
        const line_pattern* p = tscp_key_pattern(k);
        ASSERT_TRUE(p) << k;
        EXPECT_TRUE(pattern_ok(p)) << tscp_key_pattern_text(k);
        EXPECT_EQ(tscp_key_pattern(k), p);
    }
    EXPECT_STREQ(tscp_key_pattern_text(TSCP_KEY_OPTION_NUMBER),
                 "/^option-number:\\s*(?:(?:0[Xx])?((?:0{5})|(?:[0-9A-Fa-f]{4}))|([12]\\d{4}))$/");
    EXPECT_STREQ(tscp_key_pattern_text(TSCP_KEY_REASON_STATUS),
                 "/^reason-status:\\s*([1-5][0-9]{2})[ -](.+)$/");
    EXPECT_EQ(tscp_key_pattern(TSCP_KEY_COUNT), nullptr);
    EXPECT_EQ(tscp_key_pattern_text(-1), nullptr);
}

std::vector<int> compiled_keys() {
    std::vector<int> keys;
    for (int k = 0; k < TSCP_KEY_COUNT; ++k)
        if (parsers_key_compiled(k))
            keys.push_back(k);
    return keys;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

// The first parses of a process, checked as they compile their keys' patterns. Ends the process.
[[noreturn]] void first_parses() {
    check(compiled_keys().empty(), "nothing compiled before the first parse");
    auto apps = response("ENUMAPP", 201, {"lines: 1", "apl-code: 0x00000001"});
    check(tscp_response(apps.get(), nullptr) == 0, "ENUMAPP parsed");
    check(compiled_keys() == std::vector<int>{TSCP_KEY_LINES, TSCP_KEY_APL_CODE},
          "only the keys of ENUMAPP compiled");

    // Two threads parse user lists at once, from the same start.
    std::atomic<int> waiting{2};
    std::vector<const line_pattern*> seen[2];
    int parsed[2] = {-1, -1};
    auto parse_users = [&](int t) {
        auto users = response(
            "ENUMUSERS", 201,
            with_objects(1, {"user-name: u", "user-type: permanent", "user-condition: login"}));
        --waiting;
        while (waiting.load() > 0) {
        }
        tsc_response_summary sum{};
        parsed[t] =
            tscp_response(users.get(), &sum) == 0 ? tscp_enumusers(sum.record, nullptr, 0) : -1;
        for (int k = 0; k < TSCP_KEY_COUNT; ++k)
            seen[t].push_back(parsers_key_compiled(k) ? tscp_key_pattern(k) : nullptr);
    };
    std::thread a(parse_users, 0), b(parse_users, 1);
    a.join();
    b.join();
    check(parsed[0] == 1 && parsed[1] == 1, "both threads parsed their list");
    check(compiled_keys() == std::vector<int>{TSCP_KEY_LINES, TSCP_KEY_OBJECTS, TSCP_KEY_APL_CODE,
                                              TSCP_KEY_USER_NAME, TSCP_KEY_USER_TYPE,
                                              TSCP_KEY_USER_CONDITION},
          "the keys of ENUMUSERS added");
    for (int k :
         {TSCP_KEY_OBJECTS, TSCP_KEY_USER_NAME, TSCP_KEY_USER_TYPE, TSCP_KEY_USER_CONDITION})
        check(seen[0][k] == seen[1][k] && seen[0][k] == tscp_key_pattern(k) &&
                  pattern_ok(seen[0][k]),
              "one pattern per key for both threads");
    std::exit(0);
}

// In a process of its own (the death test runs the program again for this test alone), so that
// no other test has compiled a pattern before: a parse compiles the patterns of the keys its
// layout reaches and no other, and threads that meet an uncompiled key together all get the one
// pattern that is kept.
TEST(ParsersDeathTest, PatternsAreCompiledOnTheFirstUseOfTheirKey) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(first_parses(), ::testing::ExitedWithCode(0), "");
}

TEST(Parsers, OptionNumberForms) {
    // One ENUMOPTCNTS object per case: it has no required field, so a line that matches no key
    // leaves the number 0.
    const struct {
        const char* line;
        uint16_t number;
    } cases[] = {
        {"option-number: 0x0000", 0},
        {"option-number: 00000", 0},
        {"option-number: 0", 0},         // does not match: no key
        {"option-number: 20001", 20001}, // five digits beginning with 2: decimal
        {"option-number: 10000", 10000},
        {"option-number: 2001", 0x2001}, // four digits: hexadecimal
        {"option-number: 1000", 0x1000},
        {"option-number: 0x1a2B", 0x1A2B},
        {"option-number:FFFF", 0xFFFF},
        {"option-number: 30001", 0}, // first digit 3: no match
        {"option-number: 0x20001", 0},
        {"option-number: 12345 ", 0},
    };
    for (const auto& c : cases) {
        auto r = response("ENUMOPTCNTS", 201, {"objects: 1", c.line});
        int rc;
        const tsc_blob* b = dispatch(r, rc);
        ASSERT_EQ(rc, 0) << c.line;
        tsc_optcnt e{};
        ASSERT_EQ(tscp_enumoptcnts(b, &e, 1), 1);
        EXPECT_EQ(e.option_number, c.number) << c.line;
    }
}

TEST(Parsers, LineListReadsAplCodesAndSkipsInvalidOnes) {
    const struct {
        std::vector<std::string> body;
        std::vector<uint32_t> codes;
    } cases[] = {
        {{"lines: 3", "apl-code: 0x00001A2B", "apl-code: 00000000", "apl-code: 00001A2B"},
         {0x1A2B, 0x1A2B}},
        {{"lines: 4", "apl-code: 12345678", "apl-code: 12345", "apl-code: FFFFFFFF",
          "apl-code: 4294967296"},
         {0x12345678, 12345}}, // eight digits always hex; all ones and overflow are -1: skipped
        {{"lines: 2", "apl-code: 0x0000000G", "", "apl-code: 0x00000001"},
         {}},                                                 // line 3 is beyond N
        {{"lines: 4000000000", "apl-code: 0x00000007"}, {7}}, // a count never read beyond the body
        {{"lines:0"}, {}},
    };
    for (const auto& c : cases) {
        auto r = response("ENUMAPP", 201, c.body);
        int rc;
        const tsc_blob* b = dispatch(r, rc);
        ASSERT_EQ(rc, 0) << c.body[0];
        uint32_t buf[TSCB_ULONGS_MAX];
        int n = tscb_parse_ulongs(b, buf);
        EXPECT_EQ(std::vector<uint32_t>(buf, buf + (n > 0 ? n : 0)), c.codes)
            << c.body[1 % c.body.size()];
    }
    int rc;
    for (const auto& bad :
         std::vector<std::vector<std::string>>{{}, {"lines: x"}, {"objects: 1"}, {" lines: 1"}}) {
        auto r = response("ENUMAPP", 201, bad);
        EXPECT_EQ(dispatch(r, rc), nullptr);
        EXPECT_EQ(rc, TSC_E_BAD_DATA);
    }
}

TEST(Parsers, AppInfoFixedPositions) {
    const std::vector<std::string> five = {"objects: 1", "apl-name: Draw Pro 2", "apl-version: 7",
                                           "max-users:25", "serial-no: 01234"};
    int rc;
    {
        auto r = response("GETAPPINFO", 201, five);
        const tsc_blob* b = dispatch(r, rc);
        ASSERT_EQ(rc, 0);
        tsc_appinfo a{};
        ASSERT_EQ(tscp_getappinfo(b, &a), 0);
        EXPECT_STREQ(a.apl_name, "Draw Pro 2");
        EXPECT_EQ(a.apl_version, 7u);
        EXPECT_EQ(a.max_users, 25u);
        EXPECT_EQ(a.serial_no, 1234u);
        EXPECT_EQ(a.num_options, 0u);
    }
    const struct {
        std::string line5;
        uint32_t options;
    } sixth[] = {{"num-options: 12", 12}, {"", 0}, {"num-options: many", 0}};
    for (const auto& s : sixth) {
        auto body = five;
        body.push_back(s.line5);
        auto r = response("GETAPPINFO", 201, body);
        tsc_appinfo a{};
        ASSERT_EQ(tscp_getappinfo(dispatch(r, rc), &a), 0) << s.line5;
        EXPECT_EQ(a.num_options, s.options);
    }
    // Each of lines 0 to 4 is required and must match; serial-no has exactly five digits.
    for (std::size_t i = 0; i < 5; ++i) {
        for (const char* bad : {"", "x: 1"}) {
            auto body = five;
            body[i] = bad;
            auto r = response("GETAPPINFO", 201, body);
            EXPECT_EQ(dispatch(r, rc), nullptr);
            EXPECT_EQ(rc, TSC_E_BAD_DATA) << i;
        }
    }
    for (const char* serial : {"serial-no: 1234", "serial-no: 123456"}) {
        auto body = five;
        body[4] = serial;
        auto r = response("GETAPPINFO", 201, body);
        dispatch(r, rc);
        EXPECT_EQ(rc, TSC_E_BAD_DATA) << serial;
    }
    auto r = response("GETAPPINFO", 201, {five.begin(), five.begin() + 4});
    dispatch(r, rc);
    EXPECT_EQ(rc, TSC_E_BAD_DATA);
}

TEST(Parsers, OptionListWithAndWithoutSeparators) {
    const std::vector<std::string> one = {"option-number: 10001", "option-code: 0x00A1",
                                          "max-users: 5", "option-name: Export"};
    const std::vector<std::string> two = {"option-name: Print", "max-users: 70000",
                                          "option-code: 00B2",
                                          "option-number: 10002"}; // any order within an object
    std::vector<std::vector<std::string>> bodies(2);
    for (auto& l : one)
        bodies[0].push_back(l), bodies[1].push_back(l);
    bodies[1].push_back("-");
    for (auto& l : two)
        bodies[0].push_back(l), bodies[1].push_back(l);
    bodies[1].push_back("-");
    bodies[1].push_back("trailing lines are ignored");
    for (const auto& lines : bodies) {
        auto r = response("ENUMAPPOPTS", 201, with_objects(2, lines));
        int rc;
        const tsc_blob* b = dispatch(r, rc);
        ASSERT_EQ(rc, 0);
        tsc_option o[3];
        ASSERT_EQ(tscp_enumappopts(b, o, 3), 2);
        EXPECT_EQ(o[0].option_number, 10001);
        EXPECT_EQ(o[0].option_code, 0xA1);
        EXPECT_EQ(o[0].max_users, 5);
        EXPECT_STREQ(o[0].option_name, "Export");
        EXPECT_EQ(o[1].option_number, 10002);
        EXPECT_EQ(o[1].option_code, 0xB2);
        EXPECT_EQ(o[1].max_users, 70000 & 0xFFFF); // stored at the element's 16 bits
        EXPECT_STREQ(o[1].option_name, "Print");
    }
}

TEST(Parsers, RequiredFieldsFailTheWholeBodyAndLeaveNoRecord) {
    const struct {
        const char* command;
        std::vector<std::string> body;
    } cases[] = {
        // The first object lacks its option-name; the second is complete.
        {"ENUMAPPOPTS", with_objects(2, {"option-number: 10001", "option-code: 00A1",
                                         "max-users: 5", "x: y", "option-number: 10002",
                                         "option-code: 00B2", "max-users: 5", "option-name: B"})},
        {"ENUMAPPOPTS",
         with_objects(1, {"option-number: 00000", "option-code: 00A1", "option-name: A"})},
        {"ENUMAPPOPTS",
         with_objects(1, {"option-number: 10001", "option-code: 0000", "option-name: A"})},
        {"ENUMUSERS", with_objects(1, {"user-name: bob", "user-type: permanent"})},
        {"ENUMUSERS", with_objects(1, {"user-type: permanent", "user-condition: login"})},
        {"ENUMOPTUSERS", with_objects(1, {"user-name: bob", "user-condition: login"})},
        {"ENUMOPTUSERS",
         with_objects(2, {"user-name: bob", "user-type: temporary", "-"})}, // cut short
        {"ENUMUSEDOPTS", with_objects(1, {"option-number: 10001", "remaining: 4"})},
        {"ENUMUSEDOPTS", with_objects(1, {"option-type: permanent", "remaining: 4"})},
        {"ENUMUSERS",
         {"lines: 1", "user-name: a", "user-type: permanent", "user-condition: login"}},
        {"ENUMUSERS",
         with_objects(1, {"user-name: a", "user-type: PERMANENT", "user-condition: login"})},
    };
    for (const auto& c : cases) {
        auto r = response(c.command, 201, c.body);
        tsc_response_summary s{};
        s.status = 12345;
        EXPECT_EQ(tscp_response(r.get(), &s), TSC_E_BAD_DATA) << c.command << " " << c.body[1];
        EXPECT_EQ(s.status, 12345); // summary untouched
        EXPECT_EQ(parsed_of(r.get()), nullptr);
    }
}

TEST(Parsers, UserListsAndTheConditionRule) {
    const std::vector<std::string> lines = {
        "user-name: alice",    "user-type: permanent", "", "-", "user-type: temporary",
        "user-name:bob smith", "user-name: carol"};
    {
        auto r = response("ENUMOPTUSERS", 201, with_objects(2, lines));
        int rc;
        tsc_user u[2];
        ASSERT_EQ(tscp_enumusers(dispatch(r, rc), u, 2), 2);
        EXPECT_STREQ(u[0].user_name, "alice");
        EXPECT_EQ(u[0].user_type, TSC_TYPE_PERMANENT);
        EXPECT_EQ(u[0].user_condition, TSC_CONDITION_NONE);
        EXPECT_STREQ(u[1].user_name, "carol"); // a key given twice keeps the later value
        EXPECT_EQ(u[1].user_type, TSC_TYPE_TEMPORARY);
    }
    {
        auto r = response("ENUMUSERS", 201, with_objects(2, lines));
        int rc;
        dispatch(r, rc);
        EXPECT_EQ(rc, TSC_E_BAD_DATA);
    }
    auto r = response(
        "ENUMUSERS", 201,
        with_objects(2, {"user-name: a", "user-type: temporary", "user-condition: logout",
                         "user-name: b", "user-type: permanent", "user-condition: login"}));
    int rc;
    tsc_user u[2];
    ASSERT_EQ(tscp_enumusers(dispatch(r, rc), u, 2), 2);
    EXPECT_EQ(u[0].user_condition, TSC_CONDITION_LOGOUT);
    EXPECT_EQ(u[1].user_condition, TSC_CONDITION_LOGIN);
}

TEST(Parsers, ManyAndLongTextsStayIntact) {
    // Enough names to fill several chunks of text storage, one far longer than a chunk among them.
    std::vector<std::string> lines, names;
    for (int i = 0; i < 3000; ++i) {
        names.push_back(i == 1500 ? std::string(40000, 'L') + "end"
                                  : "user" + std::to_string(i) + std::string(i % 17, 'x'));
        lines.push_back("user-name: " + names.back());
        lines.push_back("user-type: permanent");
        lines.push_back("user-condition: login");
    }
    auto r = response("ENUMUSERS", 201, with_objects(3000, lines));
    int rc;
    const tsc_blob* b = dispatch(r, rc);
    ASSERT_EQ(rc, 0);
    std::vector<tsc_user> u(3000);
    ASSERT_EQ(tscp_enumusers(b, u.data(), 3000), 3000);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(u[i].user_name, names[i]) << i;
}

TEST(Parsers, OptionCountsFillMissingObjectsWithZeros) {
    auto r = response(
        "ENUMOPTCNTS", 201,
        with_objects(3, {"option-number: 0x0000", "max-users: 10", "used-users: 2",
                         "available-users: 7", "reserved-users: 1", "option-number: 10001"}));
    int rc;
    const tsc_blob* b = dispatch(r, rc);
    ASSERT_EQ(rc, 0);
    tsc_optcnt c[3];
    ASSERT_EQ(tscp_enumoptcnts(b, c, 3), 3);
    EXPECT_EQ(c[0].max_users, 10);
    EXPECT_EQ(c[0].used_users, 2);
    EXPECT_EQ(c[0].available_users, 7);
    EXPECT_EQ(c[0].reserved_users, 1);
    EXPECT_EQ(c[1].option_number, 10001);
    EXPECT_EQ(c[1].max_users, 0);
    EXPECT_EQ(c[2].option_number, 0);
    EXPECT_EQ(c[2].max_users, 0);
}

TEST(Parsers, AnnouncedCountsAreBoundedByTheBody) {
    const struct {
        const char* command;
        const char* objects;
        int rc;
        int count;
    } cases[] = {
        {"ENUMUSERS", "objects: 4294967295", TSC_E_BAD_DATA, 0},
        {"ENUMUSERS", "objects: 99999999999999999999", TSC_E_BAD_DATA, 0},
        {"ENUMAPPOPTS", "objects: 2147483647", TSC_E_BAD_DATA, 0},
        {"ENUMOPTCNTS", "objects: 4294967295", TSC_E_BAD_DATA, 0},
        {"ENUMOPTCNTS", "objects: 65537", TSC_E_BAD_DATA, 0},
        {"ENUMOPTCNTS", "objects: 65536", 0, 65536}, // as many as one request can ask
        {"ENUMUSERS", "objects: 0", 0, 0},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        auto r =
            response(c.command, 201,
                     {c.objects, "user-name: a", "user-type: permanent", "user-condition: login"});
        int rc;
        const tsc_blob* b = dispatch(r, rc);
        EXPECT_EQ(rc, c.rc) << c.command << " " << c.objects;
        if (rc == 0) {
            EXPECT_EQ(b->count, c.count);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.objects;
    }
    // A body that really holds more objects than 65536 is read in full.
    std::vector<std::string> lines;
    for (int i = 0; i < 70000; ++i)
        lines.push_back("option-number: " + std::to_string(10000 + i % 10000));
    auto r = response("ENUMOPTCNTS", 201, with_objects(70000 / 5, lines));
    int rc;
    const tsc_blob* b = dispatch(r, rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(b->count, 14000);
}

TEST(Parsers, UsedOptionsAndRemainingSign) {
    const struct {
        const char* line;
        int32_t remaining;
    } cases[] = {{"remaining: -5", -5},
                 {"remaining: +7", 7},
                 {"remaining:0", 0},
                 {"remaining: 99999999999", INT32_MAX},
                 {"remaining: -99999999999", INT32_MIN},
                 {"remaining: 1.5", 0}}; // no key
    for (const auto& c : cases) {
        auto r =
            response("ENUMUSEDOPTS", 201,
                     with_objects(1, {"option-number: 10001", "option-type: temporary", c.line}));
        int rc;
        tsc_usedopt u{};
        ASSERT_EQ(tscp_enumusedopts(dispatch(r, rc), &u, 1), 1) << c.line;
        EXPECT_EQ(u.option_type, TSC_TYPE_TEMPORARY);
        EXPECT_EQ(u.remaining, c.remaining) << c.line;
    }
}

TEST(Parsers, StatusBodies) {
    int rc;
    // Single values.
    {
        auto r = response("ADDUSER", 302, {"apl-version: 12"});
        const tsc_blob* b = dispatch(r, rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(b->type, TSCB_U32_LIST);
        EXPECT_EQ(static_cast<const uint32_t*>(b->data)[0], 12u);
    }
    {
        auto r = response("X", 403, {"apl-code: 0x0000BEEF", "ignored"});
        ASSERT_EQ(static_cast<const uint32_t*>(dispatch(r, rc)->data)[0], 0xBEEFu);
    }
    {
        auto r = response("X", 404, {"option-number: 10001"});
        const tsc_blob* b = dispatch(r, rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(b->type, TSCB_U16_LIST);
        EXPECT_EQ(static_cast<const uint16_t*>(b->data)[0], 10001);
    }
    for (const auto& [status, line] :
         std::vector<std::pair<int, std::string>>{{302, "apl-version: 0"},
                                                  {302, "apl-version: 4294967295"},
                                                  {403, "apl-code: 00000000"},
                                                  {404, "option-number: 00000"},
                                                  {302, "apl-code: 00000001"},
                                                  {403, ""}}) {
        auto r = response("X", status, {line});
        dispatch(r, rc);
        EXPECT_EQ(rc, TSC_E_BAD_DATA) << status << " " << line;
    }
    // Search bodies: the last matching line wins.
    {
        auto r = response("X", 406, {"user-name: first", "noise", "user-name: last one", "x"});
        const tsc_blob* b = dispatch(r, rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(b->type, TSCB_TEXT);
        EXPECT_STREQ(static_cast<const char*>(b->data), "last one");
        EXPECT_EQ(b->count, 8);
    }
    {
        auto r = response("X", 401, {"request-command: ENUMUSERS"});
        EXPECT_STREQ(static_cast<const char*>(dispatch(r, rc)->data), "ENUMUSERS");
    }
    for (int status : {401, 405, 413}) {
        auto r = response("X", status, {"user-name:", "request-command:"});
        dispatch(r, rc);
        EXPECT_EQ(rc, TSC_E_BAD_DATA) << status;
    }
    // Option change failures.
    {
        auto r = response(
            "UPDATEUSEROPTS", 415,
            with_objects(2, {"option-number: 10001", "action: add",
                             "reason-status: 404 no such option", "-", "option-number: 10002",
                             "action: remove", "reason-status:503-server busy"}));
        const tsc_blob* b = dispatch(r, rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(b->type, TSCB_CHANGE_FAILURES);
        ASSERT_EQ(b->count, 2);
        auto* f = static_cast<const tsc_optfail*>(b->data);
        EXPECT_EQ(f[0].option_number, 10001);
        EXPECT_STREQ(f[0].action, "add");
        EXPECT_EQ(f[0].reason_status, 404);
        EXPECT_STREQ(f[0].reason_text, "no such option");
        EXPECT_EQ(f[1].reason_status, 503);
        EXPECT_STREQ(f[1].reason_text, "server busy");
    }
    for (const char* bad : {"reason-status: 604 x", "reason-status: 404", "reason-status: 404:x"}) {
        auto r = response("UPDATEUSEROPTS", 415,
                          with_objects(1, {"option-number: 10001", "action: add", bad}));
        dispatch(r, rc);
        EXPECT_EQ(rc, TSC_E_BAD_DATA) << bad;
    }
}

TEST(Parsers, DispatchByStatusAndCommand) {
    const std::vector<std::string> users =
        with_objects(1, {"user-name: a", "user-type: permanent", "user-condition: login"});
    const struct {
        const char* command;
        int status;
        std::vector<std::string> body;
        int rc;
        int record_type; // 0: no record
    } cases[] = {
        {"ENUMUSERS", 200, users, 0, 0}, // 200: nothing to parse, even with a body
        {"ENUMUSERS", 201, users, 0, TSCB_USER_LIST},
        {"ENUMUSERS", 250, users, 0, TSCB_USER_LIST},
        {"//MLOGIN", 201, {}, TSC_E_UNKNOWN, 0},     // 2xx to a command without a parser
        {"enumusers", 201, users, TSC_E_UNKNOWN, 0}, // names compare exactly
        {"ENUMUSERS ", 201, users, TSC_E_UNKNOWN, 0},
        {"//MLOGIN", 200, {}, 0, 0},
        {"ENUMUSERS", 499, users, 0, 0}, // no row: code only
        {"ENUMUSERS", 410, {}, 0, 0},
        {"ENUMUSERS", 405, {"user-name: a"}, 0, TSCB_TEXT},
    };
    for (const auto& c : cases) {
        auto r = response(c.command, c.status, c.body);
        tsc_response_summary s{};
        ASSERT_EQ(tscp_response(r.get(), &s), c.rc) << c.command << " " << c.status;
        if (c.rc != 0)
            continue;
        EXPECT_STREQ(s.command, c.command);
        EXPECT_EQ(s.status, c.status);
        EXPECT_STREQ(s.status_text, "status");
        if (c.record_type == 0) {
            EXPECT_EQ(s.record, nullptr);
        } else {
            ASSERT_NE(s.record, nullptr);
            EXPECT_EQ(s.record->type, c.record_type);
            EXPECT_EQ(s.record->owner, r.get());
        }
    }
}

TEST(Parsers, SecondDispatchReusesTheRecord) {
    auto r = response("ENUMAPP", 201, {"lines: 1", "apl-code: 0x00000001"});
    tsc_response_summary a{}, b{};
    ASSERT_EQ(tscp_response(r.get(), &a), 0);
    // Were the body parsed again, its second line would add a second code.
    text_lines& body = static_cast<tsc_response_data*>(r->data)->body;
    text_lines_clear(&body);
    for (const char* line : {"lines: 2", "apl-code: 0x00000001", "apl-code: 0x00000002"})
        text_lines_append(&body, line);
    ASSERT_EQ(tscp_response(r.get(), &b), 0);
    EXPECT_EQ(a.record, b.record);
    EXPECT_EQ(a.record->count, 1);
    EXPECT_EQ(tscp_response(r.get(), nullptr), 0);
}

TEST(Parsers, DispatchRefusesWhatIsNotAResponse) {
    tsc_response_summary s{};
    s.status = 7;
    EXPECT_EQ(tscp_response(nullptr, &s), TSC_E_BAD_BLOB);
    tsc_blob fake{};
    EXPECT_EQ(tscp_response(&fake, &s), TSC_E_BAD_BLOB);
    tsc_blob* text = nullptr;
    ASSERT_EQ(blob_new_text("abc", 3, &text), 0);
    blob_ptr hold(text);
    EXPECT_EQ(tscp_response(text, &s), TSC_E_BLOB_TYPE);
    auto r = response("ENUMAPP", 201, {});
    tsc_blob empty = *r;
    empty.data = nullptr;
    EXPECT_EQ(tscp_response(&empty, &s), TSC_E_BLOB_TYPE);
    EXPECT_EQ(s.status, 7);
}

TEST(Parsers, TablesFindTheirRows) {
    EXPECT_EQ(tscp_find_command("ENUMOPTCNTS")->record_type, TSCB_OPTION_COUNTS);
    EXPECT_EQ(tscp_find_command("ENUMOPTUSERS")->record_type, TSCB_USER_LIST);
    EXPECT_EQ(tscp_find_command("RELOPTLEASE"), nullptr);
    EXPECT_EQ(tscp_find_command(nullptr), nullptr);
    EXPECT_EQ(tscp_find_status(415)->record_type, TSCB_CHANGE_FAILURES);
    EXPECT_EQ(tscp_find_status(411), nullptr);
    EXPECT_EQ(tscp_find_status(0), nullptr);
    // A parser handed a body directly builds a record the caller owns.
    text_lines body = TEXT_LINES_INIT;
    text_lines_append(&body, "user-name: z");
    tsc_blob* out = nullptr;
    ASSERT_EQ(tscp_find_status(413)->parse(&body, &out), 0);
    EXPECT_EQ(out->owner, nullptr);
    tscb_free(out);
    text_lines_clear(&body);
}

} // namespace
