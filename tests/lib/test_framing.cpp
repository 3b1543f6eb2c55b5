// Exchange layer: status lines, request lines, frame bounds, and responses read plain and
// enciphered from a scripted peer, including cut-short, tampered and oversized frames and
// answers out of step with the requests.
#include "../../lib/src/net_testing.h"
#include "scripted_peer.h"

#include "tesk/errors.h"
#include "tesk/framing.h"
#include "tesk/parsers.h"
#include "tesk/session.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace std::chrono_literals;

TEST(StatusLine, ParsesCodeSeparatorAndText) {
    struct Row {
        const char* line;
        int result;
        int code;
        const char* text;
    } rows[] = {
        {"200 OK", 0, 200, "OK"},
        {"201-greeting follows", 1, 201, "greeting follows"},
        {"415-   blanks skipped", 1, 415, "blanks skipped"},
        {"200  ", 0, 200, ""},
        {"2x0 odd", 0, 2, "odd"},
        {"x5y z", 0, 0, "z"},
        {"201-", TSC_E_STATUS_TEXT, 0, nullptr},
        {"200 ", TSC_E_STATUS_TEXT, 0, nullptr},
        {"200+OK", TSC_E_STATUS_SEP, 0, nullptr},
        {"200", TSC_E_STATUS_SEP, 0, nullptr},
        {"", TSC_E_STATUS_SEP, 0, nullptr},
        {"abc OK", TSC_E_STATUS_CODE, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        int code = -1;
        const char* text = nullptr;
        size_t text_len = 0;
        ASSERT_EQ(tsc_parse_status(r.line, std::strlen(r.line), &code, &text, &text_len), r.result);
        if (r.text) {
            EXPECT_EQ(code, r.code);
            EXPECT_EQ(std::string(text, text_len), r.text);
        }
    }
}

TEST(RequestLines, BuildAndRefuseEmptyInput) {
    text_list lines = TEXT_LIST_INIT;
    ASSERT_EQ(tsc_request_begin_text(&lines, "ENUMAPP"), 0);
    ASSERT_EQ(tsc_request_begin(&lines, "GETAPPINFO"), 10); // begins anew
    EXPECT_EQ(tsc_request_add(&lines, "apl-code: 0x%08X", 6699u), 20);
    EXPECT_EQ(tsc_request_end(&lines), 0);
    ASSERT_EQ(text_list_count(&lines), 3u);
    EXPECT_STREQ(text_list_get(&lines, 0), "GETAPPINFO");
    EXPECT_STREQ(text_list_get(&lines, 1), "apl-code: 0x00001A2B");
    EXPECT_STREQ(text_list_get(&lines, 2), ".");

    const char* empty = "";
    EXPECT_EQ(tsc_request_begin(&lines, empty), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_request_begin_text(&lines, empty), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_request_add(&lines, empty), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_request_add(nullptr, "x"), TSC_E_UNKNOWN);
    text_list_clear(&lines);
    EXPECT_EQ(tsc_request_end(&lines), TSC_E_UNKNOWN);
}

TEST(FrameLength, RefusesOddAndOversizedBodiesBeforeReading) {
    struct Row {
        uint32_t length;
        int result;
    } rows[] = {{0, 0},
                {8, 0},
                {16 * 1024 * 1024, 0},
                {12, TSC_E_BAD_DATA},
                {7, TSC_E_BAD_DATA},
                {16 * 1024 * 1024 + 8, TSC_E_BAD_DATA},
                {0xFFFFFFF8u, TSC_E_BAD_DATA}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.length);
        unsigned char header[TSC_FRAME_HEADER_SIZE] = {1,
                                                       0,
                                                       0,
                                                       0,
                                                       static_cast<unsigned char>(r.length >> 24),
                                                       static_cast<unsigned char>(r.length >> 16),
                                                       static_cast<unsigned char>(r.length >> 8),
                                                       static_cast<unsigned char>(r.length)};
        uint32_t got = 1;
        EXPECT_EQ(tsc_frame_length(header, &got), r.result);
        if (r.result == 0) {
            EXPECT_EQ(got, r.length);
        }
    }
}

namespace {

// A session opened on a scripted peer; `after` runs on the peer once the handshake is done.
struct Exchange {
    explicit Exchange(int mode, std::function<void(peer::Conn&, bool)> after) {
        bool enciphered = mode == TSC_OPEN_ENCIPHERED;
        p.serve([after, enciphered](peer::Conn& c) {
            if (enciphered)
                c.handshake();
            else
                c.greet();
            after(c, enciphered);
        });
        EXPECT_EQ(tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, mode, &s), 0);
    }
    ~Exchange() {
        if (s)
            tsc_abort(s);
        p.join();
    }
    // Sends ENUMAPP and reads the answer.
    int enumapp() {
        text_list* lines = tsc_request_lines(s);
        tsc_request_begin_text(lines, "ENUMAPP");
        tsc_request_end(lines);
        int rc = tsc_send(s);
        return rc != 0 ? rc : tsc_receive(s);
    }
    peer::Peer p;
    tsc_session* s = nullptr;
};

const char* const modes[] = {"enciphered", "plain"};

} // namespace

// The parameter is the open mode, handed on to Exchange.
class ResponseForms : public ::testing::TestWithParam<int> {};

// Responses that every form must read the same way.
TEST_P(ResponseForms, BodyLinesAreKeptAsReceivedAndQueued) {
    Exchange x(GetParam(), [](peer::Conn& c, bool enc) {
        c.read_request(enc);
        c.respond(enc, "250-list follows\r\nlines: 2\r\n..\r\n\r\napl-code: 0x00000001\r\n.\r\n");
    });
    ASSERT_NE(x.s, nullptr);
    ASSERT_EQ(x.enumapp(), 0);
    ASSERT_EQ(tsc_queue_result(x.s, "ENUMAPP"), 0);
    tsc_blob* r = tsc_getresponse(x.s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tsc_getresponse(x.s), nullptr);
    const auto* d = static_cast<const tsc_response_data*>(r->data);
    EXPECT_EQ(tesk::view(&d->command), "ENUMAPP");
    EXPECT_EQ(tesk::view(&d->status_line), "250-list follows");
    EXPECT_EQ(d->status, 250);
    EXPECT_EQ(tesk::view(&d->status_text), "list follows");
    ASSERT_EQ(text_lines_count(&d->body), 4u);
    EXPECT_STREQ(text_lines_get(&d->body, 1), ".."); // two dots do not end the body
    EXPECT_FALSE(text_lines_present(&d->body, 2));   // an empty line is an absent entry
    tscb_free(r);
}

// Only a carriage return followed by a line feed ends a line; the lines come out whole however
// they are stored, a last one of the body included.
TEST_P(ResponseForms, OnlyCarriageReturnLineFeedEndsALine) {
    const std::string body = std::string("a\rb\nc\r\n\0d\r\n\r\n", 13) + std::string(300, 'e');
    Exchange x(GetParam(), [&body](peer::Conn& c, bool enc) {
        c.read_request(enc);
        c.respond(enc, "250-list\r\n" + body + "\r\n.\r\n");
    });
    ASSERT_NE(x.s, nullptr);
    ASSERT_EQ(x.enumapp(), 0);
    ASSERT_EQ(tsc_queue_result(x.s, "ENUMAPP"), 0);
    tesk::blob_ptr r(tsc_getresponse(x.s));
    ASSERT_NE(r, nullptr);
    const auto* d = static_cast<const tsc_response_data*>(r->data);
    ASSERT_EQ(text_lines_count(&d->body), 4u);
    EXPECT_EQ(tesk::view(&d->body, 0), "a\rb\nc");
    EXPECT_EQ(tesk::view(&d->body, 1), std::string_view("\0d", 2));
    EXPECT_FALSE(text_lines_present(&d->body, 2));
    EXPECT_EQ(tesk::view(&d->body, 3), std::string(300, 'e'));
}

TEST_P(ResponseForms, StatusTwoHundredIsNotParsedOtherSuccessIs) {
    const char* body = "-list\r\nlines: 1\r\napl-code: 0x00000007\r\n.\r\n";
    Exchange x(GetParam(), [body](peer::Conn& c, bool enc) {
        c.read_request(enc);
        c.respond(enc, std::string("200") + body);
        c.read_request(enc);
        c.respond(enc, std::string("250") + body);
    });
    ASSERT_NE(x.s, nullptr);
    for (int status : {200, 250}) {
        SCOPED_TRACE(status);
        ASSERT_EQ(x.enumapp(), 0);
        ASSERT_EQ(tsc_queue_result(x.s, "ENUMAPP"), 0);
        tsc_blob* r = tsc_getresponse(x.s);
        tsc_response_summary sum{};
        ASSERT_EQ(tscp_response(r, &sum), 0);
        EXPECT_EQ(sum.status, status);
        EXPECT_EQ(sum.record != nullptr, status == 250);
        tscb_free(r);
    }
}

TEST_P(ResponseForms, EndOfConnectionInsideTheBody) {
    Exchange x(GetParam(), [](peer::Conn& c, bool enc) {
        c.read_request(enc);
        if (enc) {
            // The frame's announced body is cut short.
            std::string frame =
                c.seal_response("250-list\r\nlines: 1\r\napl-code: 0x00000001\r\n.\r\n");
            c.send_bytes(frame.substr(0, frame.size() - 9));
        } else {
            c.send_bytes("250-list\r\nlines: 2\r\napl-code: 0x00000001\r\n");
        }
        c.close_now();
    });
    ASSERT_NE(x.s, nullptr);
    EXPECT_EQ(x.enumapp(), TSC_E_EOF);
}

// A second, unasked answer right behind the answer: the exchange fails as out of step instead of
// leaving it to be taken as the answer to the next request, and so does every later exchange,
// which sends nothing.
TEST_P(ResponseForms, UnaskedAnswerBehindTheAnswerIsOutOfStep) {
    std::atomic<bool> done{false};
    bool second_request = true;
    Exchange x(GetParam(), [&](peer::Conn& c, bool enc) {
        c.read_request(enc);
        if (enc)
            c.send_bytes(c.seal_response("250-list\r\nlines: 0\r\n.\r\n") +
                         c.seal_response("200 OK\r\n"));
        else
            c.send_bytes("250-list\r\nlines: 0\r\n.\r\n200 OK\r\n");
        second_request = !c.stays_silent(300ms);
        peer::idle_until(done, 2s);
    });
    ASSERT_NE(x.s, nullptr);
    EXPECT_EQ(x.enumapp(), TSC_E_BAD_DATA);
    EXPECT_EQ(tsc_getresponse(x.s), nullptr);
    EXPECT_EQ(x.enumapp(), TSC_E_BAD_DATA);
    done = true;
    x.p.join();
    EXPECT_FALSE(second_request);
}

// An answer nobody asked for that arrives between two exchanges: the next request is not sent,
// so the refusal that would have answered it cannot be mistaken for the unasked acknowledgement.
TEST_P(ResponseForms, UnaskedAnswerBeforeARequestIsOutOfStep) {
    std::atomic<bool> done{false};
    bool second_request = true;
    Exchange x(GetParam(), [&](peer::Conn& c, bool enc) {
        c.read_request(enc);
        c.respond(enc, "200 OK\r\n");
        std::this_thread::sleep_for(100ms);
        c.respond(enc, "200 OK\r\n"); // unasked
        second_request = !c.stays_silent(300ms);
        if (second_request)
            c.respond(enc, "404 refused\r\n");
        peer::idle_until(done, 2s);
    });
    ASSERT_NE(x.s, nullptr);
    ASSERT_EQ(x.enumapp(), 0);
    std::this_thread::sleep_for(300ms); // the unasked answer is here by now
    EXPECT_EQ(x.enumapp(), TSC_E_BAD_DATA);
    done = true;
    x.p.join();
    EXPECT_FALSE(second_request);
}

INSTANTIATE_TEST_SUITE_P(BothForms, ResponseForms,
                         ::testing::Values(TSC_OPEN_ENCIPHERED, TSC_OPEN_PLAIN),
                         [](const auto& row) { return std::string(modes[row.param]); });

TEST(EncipheredFrame, RequestBodyIsPaddedToMultiplesOfEight) {
    // "ENUMAPP\r\n" "ab\r\n" ".\r\n" is 16 bytes: no padding; one character more needs 24.
    std::vector<uint32_t> lengths;
    std::vector<std::string> bodies;
    Exchange x(TSC_OPEN_ENCIPHERED, [&](peer::Conn& c, bool) {
        for (int i = 0; i < 2; ++i) {
            uint32_t n = 0;
            bodies.push_back(c.read_frame(&n));
            lengths.push_back(n);
            c.send_frame("200 OK\r\n");
        }
    });
    ASSERT_NE(x.s, nullptr);
    for (const char* header : {"ab", "abc"}) {
        text_list* lines = tsc_request_lines(x.s);
        tsc_request_begin_text(lines, "ENUMAPP");
        tsc_request_add(lines, "%s", header);
        tsc_request_end(lines);
        ASSERT_EQ(tsc_send(x.s), 0);
        ASSERT_EQ(tsc_receive(x.s), 0);
    }
    x.p.join();
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths[0], 16u);
    EXPECT_EQ(bodies[0], std::string("ENUMAPP\r\nab\r\n.\r\n"));
    EXPECT_EQ(lengths[1], 24u);
    EXPECT_EQ(bodies[1], std::string("ENUMAPP\r\nabc\r\n.\r\n\0\0\0\0\0\0\0", 24));
}

TEST(EncipheredFrame, ChangedDigestByteIsRefusedAndNothingQueued) {
    Exchange x(TSC_OPEN_ENCIPHERED, [](peer::Conn& c, bool) {
        c.read_frame();
        std::string frame = c.seal_response("200 OK\r\n");
        frame[8 + 5] ^= 0x01;
        c.send_bytes(frame);
    });
    ASSERT_NE(x.s, nullptr);
    EXPECT_EQ(x.enumapp(), TSC_E_DIGEST);
    EXPECT_EQ(tsc_getresponse(x.s), nullptr);
}

TEST(EncipheredFrame, MalformedFramesGiveTheirCodes) {
    struct Row {
        const char* name;
        std::function<std::string(peer::Conn&)> frame;
        int result;
    } rows[] = {
        {"announced length beyond the bound",
         [](peer::Conn&) { return std::string("\x01\0\0\0\x02\0\0\0", 8) + std::string(16, '\0'); },
         TSC_E_BAD_DATA},
        {"announced length not a multiple of 8",
         [](peer::Conn&) {
             return std::string("\x01\0\0\0\0\0\0\x0c", 8) + std::string(16 + 12, '\0');
         },
         TSC_E_BAD_DATA},
        {"empty body", [](peer::Conn& c) { return c.seal_response(""); }, TSC_E_EOF},
        {"body without a line end", [](peer::Conn& c) { return c.seal_response("200 OK"); },
         TSC_E_EOF},
        {"body ends before its end line",
         [](peer::Conn& c) { return c.seal_response("250-list\r\nlines: 0\r\n"); }, TSC_E_EOF},
        {"status line with a bad separator",
         [](peer::Conn& c) { return c.seal_response("200+OK\r\n"); }, TSC_E_STATUS_SEP},
        {"header cut short",
         [](peer::Conn& c) { return c.seal_response("200 OK\r\n").substr(0, 10); }, TSC_E_EOF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Exchange x(TSC_OPEN_ENCIPHERED, [&r](peer::Conn& c, bool) {
            c.read_frame();
            c.send_bytes(r.frame(c));
            c.close_now();
        });
        ASSERT_NE(x.s, nullptr);
        EXPECT_EQ(x.enumapp(), r.result);
    }
}

// A frame whose body never arrives in full is cut short, whatever stops the reading: the peer
// falls silent (the idle time-out), resets the connection, or closes it.
TEST(EncipheredFrame, BodyThatNeverComesIsCutShort) {
    net_short_wait_rounds short_rounds(100);
    struct Row {
        const char* name;
        std::function<void(peer::Conn&)> after_header;
    } rows[] = {
        {"silent", [](peer::Conn& c) { c.stays_silent(2s); }},
        {"reset",
         [](peer::Conn& c) {
             linger hard{1, 0};
             ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
             c.close_now();
         }},
        {"closed", [](peer::Conn& c) { c.close_now(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Exchange x(TSC_OPEN_ENCIPHERED, [&r](peer::Conn& c, bool) {
            c.read_frame();
            std::string frame = c.seal_response("250-list\r\nlines: 0\r\n.\r\n");
            c.send_bytes(frame.substr(0, TSC_FRAME_HEADER_SIZE + 8));
            r.after_header(c);
        });
        ASSERT_NE(x.s, nullptr);
        EXPECT_EQ(x.enumapp(), TSC_E_EOF);
    }
}

TEST(PlainForm, RequestLinesGoOutAsTheyAre) {
    std::string request;
    Exchange x(TSC_OPEN_PLAIN, [&](peer::Conn& c, bool) {
        request = c.read_request(false);
        c.send_bytes("200 OK\r\n");
    });
    ASSERT_NE(x.s, nullptr);
    ASSERT_EQ(x.enumapp(), 0);
    x.p.join();
    EXPECT_EQ(request, "ENUMAPP\r\n.\r\n");
}

TEST(PlainForm, AnswerWithoutEndIsGivenUpAtTheFrameBound) {
    // A peer that streams past the largest frame body without ending its answer, in many
    // lines or in a single one, is given up on instead of being read until memory runs out.
    const std::string line = std::string(1022, 'y') + "\r\n";
    std::string lines = "250-list\r\n";
    while (lines.size() <= TSC_FRAME_MAX_BODY + line.size())
        lines += line;
    const std::string endless(TSC_FRAME_MAX_BODY + 1024, 'z');
    for (const std::string* stream : std::initializer_list<const std::string*>{&lines, &endless}) {
        SCOPED_TRACE(stream == &lines ? "lines" : "one line");
        Exchange x(TSC_OPEN_PLAIN, [stream](peer::Conn& c, bool) {
            c.read_request(false);
            c.send_bytes(*stream);
            c.sees_close();
        });
        ASSERT_NE(x.s, nullptr);
        EXPECT_EQ(x.enumapp(), TSC_E_BAD_DATA);
    }
}

TEST(Exchange, RefusesAnInvalidHandle) {
    unsigned char junk[512] = {};
    auto* fake = reinterpret_cast<tsc_session*>(junk);
    EXPECT_EQ(tsc_send(fake), TSC_E_BAD_SESSION);
    EXPECT_EQ(tsc_receive(nullptr), TSC_E_BAD_SESSION);
    EXPECT_EQ(tsc_queue_result(fake, "ENUMAPP"), TSC_E_BAD_SESSION);
    EXPECT_EQ(tsc_getresponse(fake), nullptr);
    EXPECT_EQ(tsc_request_lines(fake), nullptr);
}
