// Inputs the fuzz targets found faults with, kept as tests of the fixed behaviour.
#include "scripted_peer.h"

#include "tesk/tesk.h"

#include <gtest/gtest.h>

// A frame announcing an empty body has no status line: the read reports the cut answer and
// queues nothing, and the stream stays in step, so the next frame is read as usual.
TEST(FuzzRegress, EmptyFrameThenAnAnswer) {
    peer::Peer p;
    p.serve([](peer::Conn& c) {
        c.handshake();
        c.read_frame();
        c.send_bytes(c.seal_response("") + c.seal_response("250-list\r\nlines: 1\r\n7\r\n.\r\n"));
        c.sees_close();
    });
    tsc_session* s = nullptr;
    ASSERT_EQ(tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s),
              0);
    text_list* lines = tsc_request_lines(s);
    tsc_request_begin_text(lines, "ENUMAPP");
    tsc_request_end(lines);
    ASSERT_EQ(tsc_send(s), 0);
    EXPECT_EQ(tsc_receive(s), TSC_E_EOF);
    EXPECT_EQ(tsc_getresponse(s), nullptr);
    ASSERT_EQ(tsc_receive(s), 0);
    ASSERT_EQ(tsc_queue_result(s, "ENUMAPP"), 0);
    tsc_blob* r = tsc_getresponse(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<const tsc_response_data*>(r->data)->status, 250);
    tscb_free(r);
    tsc_abort(s);
    p.join();
}
