// A line longer than the memory that can be had for it: the read reports memory, not a socket
// error, and the session stays usable for the caller to abandon.
#include "scripted_peer.h"

#include "tesk/commands.h"
#include "tesk/errors.h"
#include "tesk/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

// The allocator of this test program: the C library's, refusing large blocks while armed.
extern "C" void* __libc_malloc(size_t);

namespace {
std::atomic<bool> refuse_large{false};
constexpr size_t large = 1u << 20;
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" void* malloc(size_t n) {
    if (n >= large && refuse_large.load())
        return nullptr;
    return __libc_malloc(n);
}
#endif

TEST(NetReadLineOutOfMemory, LineThatCannotGrowGivesMinus11) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    // Four megabytes without a line end: the line buffer must grow past what is allowed.
    const std::string endless(4 * large, 'a');
    peer::Peer p;
    p.serve([&](peer::Conn& c) {
        c.greet();
        c.read_request(false);
        try {
            c.send_bytes(endless);
        } catch (const std::exception&) {
        }
        c.sees_close();
    });
    tsc_session* s = nullptr;
    ASSERT_EQ(tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_PLAIN, &s), 0);
    refuse_large = true;
    EXPECT_EQ(tsc_enumapp(s), TSC_E_NOMEM);
    refuse_large = false;
    EXPECT_EQ(tsc_getresponse(s), nullptr);
    EXPECT_EQ(tsc_abort(s), 0);
    p.join();
}
