// Result records: construction, readers, tag and type checks, release with the owner.
#include "tesk/records.h"

#include "../../lib/src/records_impl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct blob_deleter {
    void operator()(tsc_blob* b) const { tscb_free(b); }
};
using blob_ptr = std::unique_ptr<tsc_blob, blob_deleter>;

template <class T> blob_ptr make(int32_t type, const std::vector<T>& elems) {
    tsc_blob* b = nullptr;
    EXPECT_EQ(blob_new(type, elems.data(), static_cast<int32_t>(elems.size()), &b), 0);
    return blob_ptr(b);
}

TEST(Records, ConstructorCopiesElementsAndTexts) {
    char name[] = "alice";
    std::vector<tsc_user> users = {{name, TSC_TYPE_PERMANENT, TSC_CONDITION_LOGIN},
                                   {nullptr, 2, 0}};
    blob_ptr b = make(TSCB_USER_LIST, users);
    ASSERT_TRUE(b);
    EXPECT_TRUE(tscb_is_blob(b.get()));
    EXPECT_EQ(std::string(b->tag), TSCB_TAG);
    EXPECT_EQ(b->type, TSCB_USER_LIST);
    EXPECT_EQ(b->count, 2);
    EXPECT_EQ(b->elem_size, static_cast<int32_t>(sizeof(tsc_user)));
    EXPECT_EQ(b->owner, nullptr);
    name[0] = 'X'; // the record holds its own copy
    tsc_user out[2];
    ASSERT_EQ(tscp_enumusers(b.get(), out, 2), 2);
    EXPECT_STREQ(out[0].user_name, "alice");
    EXPECT_NE(out[0].user_name, name);
    EXPECT_EQ(out[1].user_name, nullptr);
    EXPECT_EQ(out[1].user_type, 2);

    // Failure records of status 415 hold two texts per element.
    blob_ptr f = make<tsc_optfail>(
        TSCB_CHANGE_FAILURES, {{10001, "add", 404, "no such option"}, {10002, "remove", 503, ""}});
    auto* e = static_cast<const tsc_optfail*>(f->data);
    EXPECT_STREQ(e[0].action, "add");
    EXPECT_STREQ(e[0].reason_text, "no such option");
    EXPECT_STREQ(e[1].action, "remove");
    EXPECT_STREQ(e[1].reason_text, "");
}

TEST(Records, ListReadersCountCopyAndBorrow) {
    blob_ptr opts = make<tsc_option>(
        TSCB_OPTION_LIST, {{10001, 0x11, 5, "one"}, {10002, 0x12, 6, "two"}, {3, 4, 5, "x"}});
    blob_ptr users = make<tsc_user>(TSCB_USER_LIST, {{"u", 1, 1}, {"v", 2, 2}, {"w", 1, 0}});
    blob_ptr cnts = make<tsc_optcnt>(TSCB_OPTION_COUNTS, {{0, 9, 1, 8, 0}, {1, 2, 3, 4, 5}, {}});
    blob_ptr used =
        make<tsc_usedopt>(TSCB_USED_OPTIONS, {{10001, 1, -1}, {10002, 2, 30}, {7, 1, 0}});

    // The same rules for the four readers: count without a buffer or capacity, min(count,
    // capacity) copied otherwise, -29 without a record, -30 for another type.
    tsc_option o[4];
    tsc_user u[4];
    tsc_optcnt c[4];
    tsc_usedopt d[4];
    struct reader {
        const char* name;
        const tsc_blob* own;
        std::function<int(const tsc_blob*, bool, int32_t)> call;
    };
    const reader readers[] = {
        {"enumappopts", opts.get(),
         [&](const tsc_blob* b, bool buf, int32_t cap) {
             return tscp_enumappopts(b, buf ? o : nullptr, cap);
         }},
        {"enumusers", users.get(),
         [&](const tsc_blob* b, bool buf, int32_t cap) {
             return tscp_enumusers(b, buf ? u : nullptr, cap);
         }},
        {"enumoptcnts", cnts.get(),
         [&](const tsc_blob* b, bool buf, int32_t cap) {
             return tscp_enumoptcnts(b, buf ? c : nullptr, cap);
         }},
        {"enumusedopts", used.get(),
         [&](const tsc_blob* b, bool buf, int32_t cap) {
             return tscp_enumusedopts(b, buf ? d : nullptr, cap);
         }},
    };
    for (const auto& r : readers) {
        EXPECT_EQ(r.call(r.own, false, 4), 3) << r.name;
        EXPECT_EQ(r.call(r.own, true, 0), 3) << r.name;
        EXPECT_EQ(r.call(r.own, true, 2), 2) << r.name;
        EXPECT_EQ(r.call(r.own, true, 4), 3) << r.name;
        EXPECT_EQ(r.call(nullptr, true, 4), TSC_E_BAD_BLOB) << r.name;
        const tsc_blob* other = r.own == opts.get() ? users.get() : opts.get();
        EXPECT_EQ(r.call(other, true, 4), TSC_E_BLOB_TYPE) << r.name;
    }
    // Texts point into the record rather than being copied.
    ASSERT_EQ(tscp_enumappopts(opts.get(), o, 1), 1);
    EXPECT_EQ(o[0].option_name, static_cast<const tsc_option*>(opts->data)[0].option_name);
    EXPECT_EQ(o[0].option_number, 10001);
    ASSERT_EQ(tscp_enumusedopts(used.get(), d, 4), 3);
    EXPECT_EQ(d[0].remaining, -1);
    ASSERT_EQ(tscp_enumoptcnts(cnts.get(), c, 4), 3);
    EXPECT_EQ(c[1].reserved_users, 5);
}

TEST(Records, ParseUlongsCutsAtThirtyTwoAndReportsItsOwnCodes) {
    std::vector<uint32_t> values(40);
    for (uint32_t i = 0; i < 40; ++i)
        values[i] = 0x1000 + i;
    blob_ptr b = make(TSCB_U32_LIST, values);
    uint32_t buf[TSCB_ULONGS_MAX + 1];
    buf[TSCB_ULONGS_MAX] = 0xDEADBEEF;
    EXPECT_EQ(tscb_parse_ulongs(b.get(), buf), 32);
    EXPECT_EQ(buf[31], 0x1000u + 31);
    EXPECT_EQ(buf[TSCB_ULONGS_MAX], 0xDEADBEEF);
    EXPECT_EQ(tscb_parse_ulongs(b.get(), nullptr), 40);
    EXPECT_EQ(tscb_parse_ulongs(nullptr, buf), TSC_E_UNKNOWN);
    blob_ptr u16 = make<uint16_t>(TSCB_U16_LIST, {1, 2});
    EXPECT_EQ(tscb_parse_ulongs(u16.get(), buf), TSC_E_BLOB_TYPE);
    blob_ptr few = make<uint32_t>(TSCB_U32_LIST, {7, 8, 9});
    EXPECT_EQ(tscb_parse_ulongs(few.get(), buf), 3);
    EXPECT_EQ(buf[2], 9u);
}

TEST(Records, GetAppInfoChecksTagThenType) {
    blob_ptr info = make<tsc_appinfo>(TSCB_APPINFO, {{"Designer", 5, 10, 12345, 3}});
    tsc_appinfo a{};
    ASSERT_EQ(tscp_getappinfo(info.get(), &a), 0);
    EXPECT_STREQ(a.apl_name, "Designer");
    EXPECT_EQ(a.apl_name, static_cast<const tsc_appinfo*>(info->data)->apl_name);
    EXPECT_EQ(a.serial_no, 12345u);
    EXPECT_EQ(a.num_options, 3u);

    blob_ptr opts = make<tsc_option>(TSCB_OPTION_LIST, {{1, 2, 3, "o"}});
    EXPECT_EQ(tscp_getappinfo(opts.get(), &a), TSC_E_BLOB_TYPE);
    EXPECT_EQ(tscp_getappinfo(nullptr, &a), TSC_E_BAD_BLOB);
    // A block whose first 15 bytes are not the tag: one wrong character is enough.
    tsc_blob fake = *info;
    fake.tag[14] = 'C';
    EXPECT_EQ(tscp_getappinfo(&fake, &a), TSC_E_BAD_BLOB);
    EXPECT_EQ(tscp_enumusers(&fake, nullptr, 0), TSC_E_BAD_BLOB);
}

TEST(Records, TextRecordCountsCharactersAndEndsWithNul) {
    tsc_blob* b = nullptr;
    ASSERT_EQ(blob_new_text("hello world", 5, &b), 0);
    blob_ptr hold(b);
    EXPECT_EQ(b->type, TSCB_TEXT);
    EXPECT_EQ(b->count, 5);
    EXPECT_EQ(b->elem_size, 1);
    EXPECT_EQ(std::memcmp(b->data, "hello", 6), 0);
}

// Counts how often a record's release routine ran, around the real one.
int released = 0;
void (*real_release)(tsc_blob*) = nullptr;
void counting_release(tsc_blob* b) {
    ++released;
    real_release(b);
}

blob_ptr response_with_body(std::vector<const char*> lines) {
    text_buf status = TEXT_BUF_INIT;
    text_buf_set(&status, "201- list follows");
    text_list body = TEXT_LIST_INIT;
    for (const char* l : lines)
        text_list_append(&body, l);
    tsc_blob* r = nullptr;
    EXPECT_EQ(blob_new_response("ENUMUSERS", &status, 201, text_buf_str(&status) + 5, &body, &r),
              0);
    EXPECT_EQ(status.data, nullptr); // moved into the record
    EXPECT_EQ(body.count, 0u);
    return blob_ptr(r);
}

TEST(Records, ResponseMovesItsPartsAndReleasesItsParsedRecord) {
    blob_ptr r = response_with_body({"objects: 0", ""});
    auto* d = static_cast<tsc_response_data*>(r->data);
    EXPECT_EQ(r->type, TSCB_RESPONSE);
    EXPECT_EQ(r->count, 1);
    EXPECT_STREQ(text_buf_str(&d->command), "ENUMUSERS");
    EXPECT_STREQ(text_buf_str(&d->status_line), "201- list follows");
    EXPECT_STREQ(text_buf_str(&d->status_text), "list follows");
    EXPECT_EQ(d->status, 201);
    EXPECT_EQ(text_lines_count(&d->body), 2u);
    EXPECT_FALSE(text_lines_present(&d->body, 1));

    // Hang a parsed record on the response, owned by it.
    blob_ptr text;
    {
        tsc_blob* t = nullptr;
        ASSERT_EQ(blob_new_text("abc", 3, &t), 0);
        text.reset(t);
    }
    tsc_blob* parsed = text.release();
    parsed->owner = r.get();
    real_release = parsed->release;
    parsed->release = counting_release;
    d->parsed = parsed;
    released = 0;
    tscb_free(parsed); // a parsed record goes only with its response
    EXPECT_EQ(released, 0);
    EXPECT_TRUE(tscb_is_blob(parsed));
    r.reset();
    EXPECT_EQ(released, 1);
}

TEST(Records, FreeIgnoresWhatIsNotARecordAndClearsTheTag) {
    tscb_free(nullptr);
    tsc_blob fake{};
    std::memcpy(fake.tag, "TESKLIB5221BLOX", 16);
    fake.release = counting_release;
    released = 0;
    tscb_free(&fake); // a stack block without the tag: untouched
    EXPECT_EQ(released, 0);

    // The release routine already sees the tag cleared, so nothing can reach the record again.
    tsc_blob* b = nullptr;
    ASSERT_EQ(blob_new_text("x", 1, &b), 0);
    static bool tag_seen_in_release;
    real_release = b->release;
    b->release = [](tsc_blob* x) {
        tag_seen_in_release = tscb_is_blob(x);
        real_release(x);
    };
    tag_seen_in_release = true;
    tscb_free(b);
    EXPECT_FALSE(tag_seen_in_release);
}

TEST(Records, OptionChangesForCallers) {
    const tsc_optchange changes[] = {{TSC_ACTION_ADD, 10001}, {TSC_ACTION_REMOVE, 10002}};
    tsc_blob* b = nullptr;
    ASSERT_EQ(tscb_new_optchanges(changes, 2, &b), 0);
    blob_ptr hold(b);
    EXPECT_EQ(b->type, TSCB_OPTION_CHANGES);
    EXPECT_EQ(b->count, 2);
    EXPECT_EQ(b->elem_size, static_cast<int32_t>(sizeof(tsc_optchange)));
    EXPECT_EQ(static_cast<const tsc_optchange*>(b->data)[1].option_number, 10002);

    tsc_blob* empty = nullptr;
    ASSERT_EQ(tscb_new_optchanges(nullptr, 0, &empty), 0);
    EXPECT_EQ(empty->count, 0);
    tscb_free(empty);

    const tsc_optchange bad[] = {{TSC_ACTION_ADD, 1}, {3, 2}};
    tsc_blob* untouched = reinterpret_cast<tsc_blob*>(0x1);
    EXPECT_EQ(tscb_new_optchanges(bad, 2, &untouched), TSC_E_UNKNOWN);
    EXPECT_EQ(tscb_new_optchanges(changes, -1, &untouched), TSC_E_UNKNOWN);
    EXPECT_EQ(tscb_new_optchanges(nullptr, 1, &untouched), TSC_E_UNKNOWN);
    EXPECT_EQ(tscb_new_optchanges(changes, 1, nullptr), TSC_E_UNKNOWN);
    EXPECT_EQ(untouched, reinterpret_cast<tsc_blob*>(0x1));
}

} // namespace
