// Request framing: request lines, the plain and enciphered forms of requests and responses,
// status-line parsing and the session's result queue. Maps transport results to library codes.
// Sits on the handle, the transport, the digest and cipher helpers and the records; the session
// and the commands build on it.
#include "tesk/framing.h"
#include "framing_internal.h"
#include "handle_internal.h"
#include "records_impl.h"
#include "tesk/crypto.h"
#include "tesk/errors.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each request line goes out with these two bytes after it. request_text_length adds 2 per line
// and copy_request_text copies 2, so the three must change together; the terminating NUL of the
// array is not sent.
constexpr char line_end[] = "\r\n";

int map_write_result(int r) {
    switch (r) {
    case 0:
        return TSC_OK;
    case NET_TIMEOUT:
        return TSC_E_WRITE_TIMEOUT;
    case NET_ERROR:
        return TSC_E_SOCK_WRITE;
    default:
        return TSC_E_UNKNOWN;
    }
}

int map_read_result(int r) {
    switch (r) {
    case NET_TIMEOUT:
        return TSC_E_READ_TIMEOUT;
    case NET_ERROR:
        return TSC_E_SOCK_READ;
    case NET_EOF:
        return TSC_E_EOF;
    case NET_TOO_LONG:
        return TSC_E_BAD_DATA;
    default:
        return TSC_E_NOMEM;
    }
}

// Removes every carriage return and line feed at the end of the text.
void strip_line_end(text_buf* t) {
    std::size_t n = text_buf_len(t);
    const char* p = text_buf_str(t);
    while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == '\n'))
        --n;
    text_buf_truncate(t, n);
}

bool is_end_line(const char* p, std::size_t n) {
    return n == 1 && p[0] == '.';
}

// Stores a status line into the response state. Returns the parse result (0, 1 or a code).
int take_status_line(tsc_session* s, const char* line, std::size_t n) {
    int code = 0;
    const char* text = nullptr;
    std::size_t text_len = 0;
    int r = tsc_parse_status(line, n, &code, &text, &text_len);
    if (r < 0)
        return r;
    // The text points into the line: copy it out before the line moves into status_line.
    if (text_len == 0)
        text_buf_truncate(&s->status_text, 0);
    else if (text_buf_set_n(&s->status_text, text, static_cast<long>(text_len)) != 0)
        return TSC_E_NOMEM;
    if (text_buf_set_n(&s->status_line, line, static_cast<long>(n)) != 0)
        return TSC_E_NOMEM;
    s->status = code;
    return r;
}

int receive_plain(tsc_session* s) {
    text_buf_truncate(&s->line, 0);
    int r = net_read_line(s->transport, &s->line);
    if (r <= 0)
        return map_read_result(r);
    strip_line_end(&s->line);
    int kind = take_status_line(s, text_buf_str(&s->line), text_buf_len(&s->line));
    if (kind <= 0)
        return kind;
    // A plain answer is held to the size of the largest frame body, so that a peer that never
    // sends the end line cannot fill the memory.
    std::size_t total = static_cast<std::size_t>(r);
    for (;;) {
        text_buf_truncate(&s->line, 0);
        r = net_read_line(s->transport, &s->line);
        if (r <= 0)
            return map_read_result(r);
        total += static_cast<std::size_t>(r);
        if (total > TSC_FRAME_MAX_BODY)
            return TSC_E_BAD_DATA;
        strip_line_end(&s->line);
        const char* p = text_buf_str(&s->line);
        std::size_t n = text_buf_len(&s->line);
        if (is_end_line(p, n))
            return TSC_OK;
        if (text_lines_append_n(&s->body, p, n) != 0)
            return TSC_E_NOMEM;
    }
}

// Position of the first CR LF pair in [p, end), or null.
const char* find_line_end(const char* p, const char* end) {
    while (p + 1 < end) {
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', end - p - 1));
        if (!cr)
            return nullptr;
        if (cr[1] == '\n')
            return cr;
        p = cr + 1;
    }
    return nullptr;
}

// Splits a deciphered body into the response state. Lines end at CR LF within the body; bytes
// after the last line end (the zero padding) are not a line. The body lines are cut in place:
// the block becomes the storage of the body lines (each line moves left over the line end before
// it), so an answer costs its block and one offset per line. Once the status line announces body
// lines, the body lines own the block and *body is null.
int split_frame_body(tsc_session* s, unsigned char*& body, std::size_t length) {
    // An empty frame has no body buffer at all, and so no status line.
    if (!body || length == 0)
        return TSC_E_EOF;
    const char* p = reinterpret_cast<const char*>(body);
    const char* const end = p + length;
    const char* eol = find_line_end(p, end);
    if (!eol)
        return TSC_E_EOF;
    int kind = take_status_line(s, p, static_cast<std::size_t>(eol - p));
    if (kind <= 0)
        return kind;
    p = eol + 2;
    // One offset per line end at most: the offsets are allocated once, at their final size.
    std::size_t ends = 0;
    for (const char* q = p; (q = find_line_end(q, end)) != nullptr; q += 2)
        ++ends;
    text_lines_clear(&s->body);
    if (text_lines_take_storage(&s->body, reinterpret_cast<char*>(body), length) != 0)
        return TSC_E_UNKNOWN;
    body = nullptr;
    if (text_lines_reserve(&s->body, ends, 0) != 0)
        return TSC_E_NOMEM;
    while ((eol = find_line_end(p, end)) != nullptr) {
        const std::size_t n = static_cast<std::size_t>(eol - p);
        if (is_end_line(p, n)) {
            // What the lines do not use (the status line, the end line, the padding) goes back.
            text_lines_shrink(&s->body);
            return TSC_OK;
        }
        if (text_lines_append_n(&s->body, p, n) != 0)
            return TSC_E_NOMEM;
        p = eol + 2;
    }
    // The body ended before its "." line: treated like a plain response whose connection ends
    // in the middle of the body.
    return TSC_E_EOF;
}

// Enciphers or deciphers a body with a fresh copy of a key schedule, so that every frame starts
// from the schedule as it was built, whatever an earlier frame did; the copy is wiped after.
void crypt_fresh(const bf_context* schedule, unsigned char* body, std::size_t length,
                 bool encipher) {
    bf_context ctx = *schedule;
    if (encipher)
        bf_encrypt_buffer(&ctx, body, length);
    else
        bf_decrypt_buffer(&ctx, body, length);
    secure_wipe(&ctx, sizeof ctx);
}

// Deciphers a frame body with a key schedule and checks its digest.
int open_with(const bf_context* schedule, const unsigned char* header, unsigned char* body,
              std::size_t length, const unsigned char* first, const unsigned char* last) {
    crypt_fresh(schedule, body, length, false);
    return md5_wrap_check(body, length, first, last, header + 8) ? TSC_OK : TSC_E_DIGEST;
}

// Lays out a frame in `out` (room checked by the caller): the header, the text zero-padded to the
// body length, its digest, and the body enciphered with the key schedule. Returns the frame size.
std::size_t seal_with(const bf_context* schedule, const void* text, std::size_t text_length,
                      const unsigned char* first, const unsigned char* last, unsigned char* out) {
    std::size_t body_len = tsc_frame_body_length(text_length);
    unsigned char* body = out + TSC_FRAME_HEADER_SIZE;
    if (text_length)
        std::memmove(body, text, text_length);
    std::memset(body + text_length, 0, body_len - text_length);
    out[0] = 1;
    out[1] = 0;
    out[2] = 0;
    out[3] = 0;
    out[4] = static_cast<unsigned char>(body_len >> 24);
    out[5] = static_cast<unsigned char>(body_len >> 16);
    out[6] = static_cast<unsigned char>(body_len >> 8);
    out[7] = static_cast<unsigned char>(body_len);
    md5_wrap(body, body_len, first, last, out + 8);
    crypt_fresh(schedule, body, body_len, true);
    return TSC_FRAME_HEADER_SIZE + body_len;
}

int receive_frame(tsc_session* s) {
    unsigned char header[TSC_FRAME_HEADER_SIZE];
    int r = net_read_exact(s->transport, header, sizeof header);
    if (r != static_cast<int>(sizeof header))
        return map_read_result(r);
    uint32_t length = 0;
    if (int rc = tsc_frame_length(header, &length); rc != 0)
        return rc;
    unsigned char* body = nullptr;
    if (length > 0) {
        body = static_cast<unsigned char*>(std::malloc(length));
        if (!body)
            return TSC_E_NOMEM;
        r = net_read_exact(s->transport, body, length);
        if (r != static_cast<int>(length)) {
            // Fewer than the announced bytes, for whatever reason the reading stopped: the end
            // of connection, the idle time-out, the answer's overall bound or a socket error.
            std::free(body);
            return TSC_E_EOF;
        }
    }
    int rc = open_with(&s->answer_cipher, header, body, length, s->key, s->realm);
    if (rc == 0)
        rc = split_frame_body(s, body, length);
    std::free(body); // null when the body lines took it over
    return rc;
}

std::size_t request_text_length(const text_list* lines) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < text_list_count(lines); ++i)
        total += text_list_len(lines, i) + 2;
    return total;
}

// Writes the request lines with their line ends into out (request_text_length bytes).
void copy_request_text(const text_list* lines, unsigned char* out) {
    for (std::size_t i = 0; i < text_list_count(lines); ++i) {
        std::size_t n = text_list_len(lines, i);
        std::memcpy(out, text_list_get(lines, i), n);
        out += n;
        std::memcpy(out, line_end, 2);
        out += 2;
    }
}

int vbegin_or_add(text_list* lines, bool begin, const char* format, va_list ap) {
    if (!lines || !format || !*format)
        return TSC_E_UNKNOWN;
    text_buf line = TEXT_BUF_INIT;
    int n = text_buf_vformat(&line, format, ap);
    if (n < 0)
        return n;
    if (begin)
        text_list_clear(lines);
    int rc = text_list_append_n(lines, text_buf_str(&line), text_buf_len(&line));
    text_buf_clear(&line);
    return rc < 0 ? rc : n;
}

} // namespace

// ---------------------------------------------------------------- request lines

int tsc_request_begin(text_list* lines, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vbegin_or_add(lines, true, format, ap);
    va_end(ap);
    return r;
}

int tsc_request_begin_text(text_list* lines, const char* text) {
    if (!lines || !text || !*text)
        return TSC_E_UNKNOWN;
    text_list_clear(lines);
    return text_list_append(lines, text);
}

int tsc_request_add(text_list* lines, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vbegin_or_add(lines, false, format, ap);
    va_end(ap);
    return r;
}

int tsc_request_end(text_list* lines) {
    if (!lines || text_list_count(lines) == 0)
        return TSC_E_UNKNOWN;
    return text_list_append(lines, ".");
}

text_list* tsc_request_lines(tsc_session* s) {
    return handle_tagged(s) ? &s->request : nullptr;
}

// --------------------------------------------------------------------- exchange

int framing_send(tsc_session* s, bool secret) {
    if (!handle_tagged(s))
        return TSC_E_BAD_SESSION;
    if (!net_check(s->transport) || text_list_count(&s->request) == 0)
        return TSC_E_UNKNOWN;
    net_transport* t = s->transport;
    // Bytes nobody asked for: an answer that is not this request's would be taken as its answer.
    if (net_unread(t))
        return TSC_E_BAD_DATA;
    std::size_t text_len = request_text_length(&s->request);
    std::size_t frame_len =
        s->enciphered ? TSC_FRAME_HEADER_SIZE + tsc_frame_body_length(text_len) : text_len;
    auto* frame = static_cast<unsigned char*>(std::malloc(frame_len));
    if (!frame)
        return TSC_E_NOMEM;
    int rc = TSC_OK;
    if (s->enciphered) {
        // Lay the text where the body goes and seal it in place behind the header.
        copy_request_text(&s->request, frame + TSC_FRAME_HEADER_SIZE);
        seal_with(&s->request_cipher, frame + TSC_FRAME_HEADER_SIZE, text_len, s->realm, s->key,
                  frame);
    } else {
        copy_request_text(&s->request, frame);
    }
    if (rc == TSC_OK) {
        // One write of the whole message and one flush: it leaves in a single send call.
        int r = net_write(t, frame, frame_len);
        if (r == 0)
            r = net_flush(t);
        rc = map_write_result(r);
    }
    if (secret)
        secure_wipe(t->sbuf, frame_len < t->ssize ? frame_len : t->ssize);
    secure_wipe(frame, frame_len);
    std::free(frame);
    return rc;
}

int tsc_send(tsc_session* s) {
    return framing_send(s, false);
}

int tsc_receive(tsc_session* s) {
    if (!handle_tagged(s))
        return TSC_E_BAD_SESSION;
    if (!net_check(s->transport))
        return TSC_E_UNKNOWN;
    handle_reset_response(s);
    // However the bytes trickle in, the whole answer must arrive within its overall bound.
    net_begin_answer(s->transport);
    int rc = s->enciphered ? receive_frame(s) : receive_plain(s);
    net_end_answer(s->transport);
    // More after a complete answer: the server is out of step with the requests.
    if (rc == TSC_OK && net_unread_behind(s->transport))
        rc = TSC_E_BAD_DATA;
    return rc;
}

int tsc_queue_result(tsc_session* s, const char* command) {
    if (!handle_tagged(s))
        return TSC_E_BAD_SESSION;
    if (!command)
        return TSC_E_UNKNOWN;
    // Make room in the queue first, so that a failure cannot lose the record once built.
    try {
        s->queue.reserve(s->queue.size() + 1);
    } catch (const std::bad_alloc&) {
        return TSC_E_NOMEM;
    }
    tsc_blob* record = nullptr;
    int rc = blob_new_response(command, &s->status_line, s->status, text_buf_str(&s->status_text),
                               &s->body, &record);
    if (rc != 0)
        return rc;
    s->queue.push_back(record);
    text_buf_truncate(&s->status_text, 0);
    s->status = 0;
    return TSC_OK;
}

tsc_blob* tsc_getresponse(tsc_session* s) {
    if (!tsc_session_valid(s) || s->queue.empty())
        return nullptr;
    tsc_blob* record = s->queue.front();
    s->queue.erase(s->queue.begin());
    return record;
}

// ------------------------------------------------------------------ status line

int tsc_parse_status(const char* line, std::size_t length, int* code, const char** text,
                     std::size_t* text_length) {
    if (!line || length < 4)
        return TSC_E_STATUS_SEP;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(line[0]) && !digit(line[1]) && !digit(line[2]))
        return TSC_E_STATUS_CODE;
    int value = 0;
    for (int i = 0; i < 3 && digit(line[i]); ++i)
        value = value * 10 + (line[i] - '0');
    int kind;
    if (line[3] == ' ')
        kind = 0;
    else if (line[3] == '-')
        kind = 1;
    else
        return TSC_E_STATUS_SEP;
    if (length == 4)
        return TSC_E_STATUS_TEXT;
    std::size_t i = 4;
    while (i < length && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (code)
        *code = value;
    if (text)
        *text = line + i;
    if (text_length)
        *text_length = length - i;
    return kind;
}

// ------------------------------------------------------------ enciphered frames

std::size_t tsc_frame_body_length(std::size_t text_length) {
    return (text_length + 7) / 8 * 8;
}

long tsc_frame_seal(const void* text, std::size_t text_length, const unsigned char first[16],
                    const unsigned char last[16], const void* cipher_key,
                    std::size_t cipher_key_length, unsigned char* out, std::size_t out_size) {
    std::size_t body_len = tsc_frame_body_length(text_length);
    if ((!text && text_length) || !first || !last || !cipher_key ||
        cipher_key_length < bf_min_key_length || cipher_key_length > bf_max_key_length || !out ||
        out_size < TSC_FRAME_HEADER_SIZE + body_len || body_len > 0xFFFFFFFFu)
        return TSC_E_UNKNOWN;
    bf_context schedule;
    bf_set_key(&schedule, cipher_key, cipher_key_length);
    std::size_t n = seal_with(&schedule, text, text_length, first, last, out);
    secure_wipe(&schedule, sizeof schedule);
    return static_cast<long>(n);
}

int tsc_frame_length(const unsigned char header[TSC_FRAME_HEADER_SIZE], uint32_t* length) {
    if (!header || !length)
        return TSC_E_UNKNOWN;
    uint32_t n = (uint32_t{header[4]} << 24) | (uint32_t{header[5]} << 16) |
                 (uint32_t{header[6]} << 8) | uint32_t{header[7]};
    if (n % 8 != 0 || n > TSC_FRAME_MAX_BODY)
        return TSC_E_BAD_DATA;
    *length = n;
    return TSC_OK;
}

int tsc_frame_open(const unsigned char header[TSC_FRAME_HEADER_SIZE], unsigned char* body,
                   std::size_t length, const unsigned char first[16], const unsigned char last[16],
                   const void* cipher_key, std::size_t cipher_key_length) {
    if (!header || (!body && length) || length % 8 != 0 || !first || !last || !cipher_key ||
        cipher_key_length < bf_min_key_length || cipher_key_length > bf_max_key_length)
        return TSC_E_UNKNOWN;
    bf_context ctx;
    bf_set_key(&ctx, cipher_key, cipher_key_length);
    int rc = open_with(&ctx, header, body, length, first, last);
    secure_wipe(&ctx, sizeof ctx);
    return rc;
}
