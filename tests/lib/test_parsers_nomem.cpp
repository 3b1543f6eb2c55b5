// Running out of memory at every allocation of a parse: the result is -11, nothing is left
// allocated, and the response keeps no partial record.
#include "tesk/parsers.h"

#include "../../lib/src/records_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

// The allocator of this test program: the C library's, with a countdown to one failure and a
// count of blocks handed out and not yet returned.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> countdown{-1}; // allocations left before the failing one; -1: never fail
std::atomic<long> outstanding{0};

[[maybe_unused]] bool fail_now() {
    long c = countdown.load();
    if (c < 0)
        return false;
    countdown.store(c - 1);
    return c == 0;
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" void* malloc(size_t n) {
    if (fail_now())
        return nullptr;
    void* p = __libc_malloc(n);
    if (p)
        ++outstanding;
    return p;
}
extern "C" void* calloc(size_t n, size_t m) {
    if (fail_now())
        return nullptr;
    void* p = __libc_calloc(n, m);
    if (p)
        ++outstanding;
    return p;
}
extern "C" void* realloc(void* old, size_t n) {
    if (fail_now())
        return nullptr;
    void* p = __libc_realloc(old, n);
    if (p && !old)
        ++outstanding;
    return p;
}
extern "C" void free(void* p) {
    if (p)
        --outstanding;
    __libc_free(p);
}
#endif

namespace {

struct blob_deleter {
    void operator()(tsc_blob* b) const { tscb_free(b); }
};
using blob_ptr = std::unique_ptr<tsc_blob, blob_deleter>;

blob_ptr response(const char* command, int status, const std::vector<std::string>& lines) {
    text_buf line = TEXT_BUF_INIT;
    text_buf_set(&line, "201- x");
    text_list body = TEXT_LIST_INIT;
    for (const auto& l : lines)
        text_list_append(&body, l.c_str());
    tsc_blob* r = nullptr;
    EXPECT_EQ(blob_new_response(command, &line, status, "x", &body, &r), 0);
    return blob_ptr(r);
}

TEST(ParsersOutOfMemory, EveryFailingAllocationGivesMinus11AndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    const struct {
        const char* command;
        int status;
        std::vector<std::string> body;
    } cases[] = {
        {"ENUMUSERS",
         201,
         {"objects: 2", "user-name: a", "user-type: permanent", "user-condition: login",
          "user-name: b", "user-type: temporary", "user-condition: logout"}},
        {"ENUMAPPOPTS",
         201,
         {"objects: 1", "option-number: 10001", "option-code: 00A1", "max-users: 1",
          "option-name: x"}},
        {"GETAPPINFO",
         201,
         {"objects: 1", "apl-name: n", "apl-version: 1", "max-users: 2", "serial-no: 12345"}},
        {"ENUMAPP", 201, {"lines: 2", "apl-code: 00000001", "apl-code: 00000002"}},
        {"UPDATEUSEROPTS",
         415,
         {"objects: 1", "option-number: 10001", "action: add", "reason-status: 404 no"}},
        {"X", 406, {"user-name: someone"}},
        {"X", 404, {"option-number: 10001"}},
    };
    for (const auto& c : cases) {
        // A first parse compiles the patterns and sets up the thread's match data.
        {
            auto warm = response(c.command, c.status, c.body);
            ASSERT_EQ(tscp_response(warm.get(), nullptr), 0) << c.command;
        }
        bool succeeded = false;
        int failures = 0;
        for (long k = 0; k < 200 && !succeeded; ++k) {
            auto r = response(c.command, c.status, c.body);
            tsc_response_summary s{};
            long before = outstanding.load();
            countdown.store(k);
            int rc = tscp_response(r.get(), &s);
            countdown.store(-1);
            if (rc == 0) {
                succeeded = true;
                ASSERT_NE(s.record, nullptr);
                continue;
            }
            ++failures;
            EXPECT_EQ(rc, TSC_E_NOMEM) << c.command << " failing allocation " << k;
            EXPECT_EQ(outstanding.load(), before) << c.command << " failing allocation " << k;
            EXPECT_EQ(static_cast<const tsc_response_data*>(r->data)->parsed, nullptr);
            EXPECT_EQ(s.command, nullptr); // summary untouched
        }
        EXPECT_TRUE(succeeded) << c.command;
        EXPECT_GT(failures, 0) << c.command;
    }
}

TEST(ParsersOutOfMemory, ConstructorsLeaveNothingBehind) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    const tsc_user users[] = {{"alice", 1, 1}, {"bob", 2, 0}};
    for (long k = 0; k < 10; ++k) {
        tsc_blob* b = nullptr;
        long before = outstanding.load();
        countdown.store(k);
        int rc = blob_new(TSCB_USER_LIST, users, 2, &b);
        countdown.store(-1);
        if (rc == 0) {
            tscb_free(b);
            EXPECT_EQ(outstanding.load(), before);
            break;
        }
        EXPECT_EQ(rc, TSC_E_NOMEM);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(outstanding.load(), before) << k;
    }
}

} // namespace
