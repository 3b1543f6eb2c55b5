/* Request framing and status lines: collecting request lines, sending them plain or as an
 * enciphered frame, reading and checking a response, parsing its status line and queueing it
 * as a result record. Sits on the handle, the transport, the digest and cipher helpers and the
 * records; the session and the commands build on it. */
#ifndef TESK_FRAMING_H
#define TESK_FRAMING_H

#include <stddef.h>
#include <stdint.h>

#include "tesk/handle.h"
#include "tesk/records.h"
#include "tesk/status.h" /* the named status codes */
#include "tesk/text.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* Size of the enciphered frame header: marker bytes 1, 0, 0, 0, the body length (32-bit
     * big-endian) and the 16-byte digest. */
    TSC_FRAME_HEADER_SIZE = 24,
    /* Largest body length accepted in a received frame (16 MiB). A longer announced length, or
     * one that is not a multiple of 8, is refused with TSC_E_BAD_DATA (-31) before anything is
     * allocated or read. */
    TSC_FRAME_MAX_BODY = 16 * 1024 * 1024
};

/* ------------------------------------------------------------------- request lines */

/* Empties `lines` and makes the printf-style formatted text the first line. Returns the length
 * of that line, -10 for a null list or an empty / null format, -11 when memory runs out. */
int tsc_request_begin(text_list* lines, const char* format, ...) TESK_PRINTF(2, 3);

/* The same with the first line given as plain text (no formatting). Returns 0, -10 for a null
 * list or an empty / null text, -11. */
int tsc_request_begin_text(text_list* lines, const char* text);

/* Appends one formatted line. Returns its length, -10 for a null list or an empty format, -11. */
int tsc_request_add(text_list* lines, const char* format, ...) TESK_PRINTF(2, 3);

/* Appends the end line ".". Returns 0, -10 when the list is null or holds no line, -11. */
int tsc_request_end(text_list* lines);

/* The session's request lines, for building a request with the functions above; null for an
 * invalid handle. Borrowed from the handle. */
text_list* tsc_request_lines(tsc_session* s);

/* ------------------------------------------------------------------------ exchange */

/* Sends the session's request lines, each followed by CR LF: as plain lines, or after the key
 * exchange as one enciphered frame. The whole request leaves in one write when it fits the
 * socket's send buffer. Returns 0; -10 for an unusable transport or no request lines; -11;
 * -23 socket error, -24 write time-out; -31 when received bytes wait unread (the server sent
 * what was not asked for: the session is out of step), and nothing is sent. */
int tsc_send(tsc_session* s);

/* Reads one response, plain or enciphered, into the session's response state. The whole
 * response must arrive within net_answer_limit(rtimeout) seconds, besides each wait's idle
 * time-out. Returns 0;
 * -10 for an unusable transport; -11; -16 digest mismatch (the frame is discarded); -18 to -20
 * for a malformed status line; -21 socket error, -22 read time-out (idle, or the overall bound)
 * in a plain response or a frame header; -25 end of connection (also a plain response cut
 * short, a frame body of fewer than its announced bytes whatever stopped it, or a deciphered
 * body that ends without its "." line); -31 a frame announcing a body longer than
 * TSC_FRAME_MAX_BODY or not a multiple of 8, a plain answer that runs past TSC_FRAME_MAX_BODY
 * bytes without its end, or more bytes right behind a complete response (out of step). */
int tsc_receive(tsc_session* s);

/* Moves the response state into a response record named `command` and appends it to the
 * session's result queue. Returns 0, -28 (no tagged handle), -10 (null command) or -11. */
int tsc_queue_result(tsc_session* s, const char* command);

/* Takes the oldest queued result record off the queue; null when the handle is not valid or the
 * queue is empty. The caller owns the record and releases it with tscb_free. */
tsc_blob* tsc_getresponse(tsc_session* s);

/* ---------------------------------------------------------------------- status line */

/* Parses a status line of `length` bytes (line ends already removed). Returns 0 for a
 * single-line response (separator " "), 1 for one with body lines (separator "-"), or
 * -19 (shorter than four characters, or another separator), -18 (none of the first three
 * characters is a digit) or -20 (nothing after the separator). On success *code receives the
 * status code and *text / *text_length the status text after the separator and its blanks
 * (pointing into `line`); null outputs are accepted. */
int tsc_parse_status(const char* line, size_t length, int* code, const char** text,
                     size_t* text_length);

/* ------------------------------------------------------------- enciphered frame forms */

/* Body length of a frame carrying `text_length` bytes of text: raised to a multiple of 8. */
size_t tsc_frame_body_length(size_t text_length);

/* Builds a frame in `out` (capacity `out_size`, at least TSC_FRAME_HEADER_SIZE +
 * tsc_frame_body_length(text_length)): the header, then the text zero-padded to the body length,
 * its digest md5_wrap(body, first, last), and the body enciphered block by block with
 * cipher_key. A client sends with first = realm, last = session key, cipher_key = realm text;
 * a server answers with the session key first, the realm last and the session key text as key.
 * Returns the frame's size in bytes, or -10 for a bad argument or a too small `out`. */
long tsc_frame_seal(const void* text, size_t text_length, const unsigned char first[16],
                    const unsigned char last[16], const void* cipher_key, size_t cipher_key_length,
                    unsigned char* out, size_t out_size);

/* Reads the body length from a received header. Returns 0 with *length set, or -31 when it is
 * not a multiple of 8 or exceeds TSC_FRAME_MAX_BODY. */
int tsc_frame_length(const unsigned char header[TSC_FRAME_HEADER_SIZE], uint32_t* length);

/* Deciphers `length` body bytes in place with cipher_key and checks the header's digest against
 * md5_wrap(body, first, last). Returns 0, -16 on a mismatch, -10 for a bad argument. */
int tsc_frame_open(const unsigned char header[TSC_FRAME_HEADER_SIZE], unsigned char* body,
                   size_t length, const unsigned char first[16], const unsigned char last[16],
                   const void* cipher_key, size_t cipher_key_length);

#ifdef __cplusplus
}
#endif

#endif
