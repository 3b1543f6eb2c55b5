#!/usr/bin/env python3
"""Captures the seed corpus of the fuzz targets from real answers of the simulator.

    fuzz/capture_corpus.py PATH/TO/licsim

Starts licsim on a free port of 127.0.0.1, speaks the plain form of the protocol to it (one
session for the ordinary answers, one with --keypod 501, one as manager for the refusals of the
user changes), and writes the answers in the input layout of each target under fuzz/corpus/.
For the session targets (open, open_host) it runs their scripted calls against the simulator,
also with its greeting and key exchange faults, and writes greeting, key exchange answer and
call answers as the segments of their input; the request target gets call sequences of its own.
"""
import base64
import hashlib
import os
import socket
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
# Index of the command name in fuzz_common.h's command_names.
NAMES = ["ENUMAPP", "GETAPPINFO", "ENUMAPPOPTS", "ENUMOPTUSERS", "ENUMOPTCNTS", "ENUMUSERS",
         "ENUMUSEDOPTS", "ADDUSER", "UPDATEUSEROPTS", "//NOP", "", "enumapp"]
# Status values of fuzz_parsers.cpp's table, by index.
STATUSES = [200, 201, 202, 250, 299, 300, 301, 302, 303, 400, 401, 402, 403, 404, 405, 406, 407,
            412, 413, 414, 415, 416, 500, 501, 503, 999, 0, 100]

APP, BIG = "0x00001A2B", "0x00C0FFEE"
REQUESTS = [
    ["ENUMAPP"],
    ["GETAPPINFO", "apl-code: " + APP],
    ["GETAPPINFO", "apl-code: 0x7FFFFFFF"],
    ["ENUMAPPOPTS", "apl-code: " + BIG],
    ["ENUMOPTUSERS", "apl-code: " + APP, "option-number: 10002"],
    ["ENUMOPTCNTS", "apl-code: " + APP, "option-number: 0x0000", "option-number: 10001",
     "option-number: 10002", "option-number: 12345"],
    ["ENUMOPTCNTS", "apl-code: " + APP, "option-number: 0x0000", "option-number: 10001",
     "option-number: 10004"],
    ["ENUMUSERS", "apl-code: " + APP],
    ["ENUMUSEDOPTS", "apl-code: " + APP, "user-name: you"],
    ["ENUMUSEDOPTS", "apl-code: " + APP, "user-name: nobody"],
    ["ADDUSER", "apl-code: " + APP, "user-name: zed"],
    ["UPDATEUSEROPTS", "apl-code: " + APP, "user-name: alice", "objects: 2", "action: add",
     "option-number: 10003", "-", "action: remove", "option-number: 19999"],
    ["//NOP"],
    ["BOGUS"],
]


class Peer:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buf = b""

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection ended")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def answer(self):
        """Raw bytes of one answer (with line ends), its status and body lines."""
        status = self.line()
        raw, body = status + b"\r\n", []
        if len(status) > 3 and status[3:4] == b"-":
            while True:
                l = self.line()
                raw += l + b"\r\n"
                if l == b".":
                    break
                body.append(l)
        return raw, int(status[:3]), body

    def ask(self, lines, control=False):
        end = [] if control else ["."]
        self.sock.sendall(b"".join(l.encode() + b"\r\n" for l in lines + end))
        return self.answer()


def licsim(program, *switches):
    p = subprocess.Popen([program, "--port", "0", "--user", "you", *switches],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready = p.stdout.readline()
    if not ready.startswith("licsim ready port="):
        p.kill()
        sys.exit("licsim did not start: " + ready)
    return p, int(ready.split("=")[1])


def save(target, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
        f.write(data)


def status_pick(status):
    i = STATUSES.index(status) if status in STATUSES else None
    v = i if i is not None else 0x8000 | status
    return bytes([v & 0xFF, v >> 8])


def record(command, raw, status, body, greeting=False):
    idx = NAMES.index(command) if command in NAMES else 10
    save("response_plain", bytes([idx]) + raw)
    save("response_frame", bytes([0, idx, 0]) + raw)
    save("status", raw.split(b"\r\n", 1)[0])
    if not greeting:
        save("parsers", bytes([idx]) + status_pick(status) + b"\n".join(body))


def session(program, switches, requests, login=False):
    p, port = licsim(program, *switches)
    try:
        peer = Peer(port)
        raw, status, body = peer.answer()  # the greeting
        record("", raw, status, body, greeting=True)
        for b in body:
            if b.startswith(b"realm:"):
                save("b64", b.split(b":", 1)[1].strip())
        for req in requests:
            raw, status, body = peer.ask(req)
            record(req[0], raw, status, body)
        peer.sock.close()
    finally:
        p.terminate()
        p.wait(5)


# The scripted calls of the session targets (fuzz_session.h), by their index: request lines and
# whether the request is a control line.
CODE = "apl-code: " + APP
SCRIPT = [
    (0, ["//NOP"], True),
    (1, ["ENUMAPP"], False),
    (2, ["GETAPPINFO", CODE], False),
    (3, ["ENUMAPPOPTS", "apl-code: " + BIG], False),
    (4, ["ENUMOPTUSERS", CODE, "option-number: 10002"], False),
    (5, ["ENUMOPTCNTS", CODE, "option-number: 0x0000", "option-number: 10001",
         "option-number: 10002", "option-number: 10004"], False),
    (6, ["ENUMUSERS", CODE], False),
    (7, ["ENUMUSEDOPTS", CODE, "user-name: you"], False),
    (8, ["RELOPTLEASE", CODE, "apl-version: 3", "user-name: you", "option-number: 10001"], False),
    (9, ["ADDUSER", CODE, "user-name: zed"], False),
    (10, ["REMOVEUSER", CODE, "user-name: zed"], False),
    (11, ["UPDATEUSEROPTS", CODE, "user-name: alice", "objects: 2", "action: add",
          "option-number: 10003", "-", "action: remove", "option-number: 19999"], False),
    (12, None, True),  # the manager login, built from the session's realm
    (13, ["BOGUS"], False),
]
CALL_CLOSE = 14
LOGIN_PREFIX = os.environ.get("TESK_LOGIN_PREFIX", "TESKMGR")


def login_line(realm, name, password):
    def digest(secret):
        d = hashlib.md5((LOGIN_PREFIX + "127.0.0.1" + secret).encode()).digest()
        return base64.b64encode(d).decode()
    return "//MLOGIN %s\t%s\t%s\t%s" % (realm, digest(name), digest(password), name)


def segment(cmd, kind, body):
    return bytes([cmd, kind]) + struct.pack(">H", len(body)) + body


def script_answers(program, switches, calls):
    """The simulator's greeting and its answers to the scripted calls, in plain form."""
    p, port = licsim(program, *switches)
    try:
        peer = Peer(port)
        greeting, _, body = peer.answer()
        realm = next((b.split(b":", 1)[1].strip().decode() for b in body
                      if b.startswith(b"realm:")), "")
        answers = []
        for call, lines, control in calls:
            if lines is None:
                lines = [login_line(realm, "manager", "lm-secret")]
            raw, _, _ = peer.ask(lines, control)
            answers.append((call, raw))
        raw, _, _ = peer.ask(["//QUIT"], True)
        answers.append((CALL_CLOSE, raw))
        peer.sock.close()
        return greeting, answers
    finally:
        p.terminate()
        p.wait(5)


def key_exchange_answer(program, switches):
    p, port = licsim(program, *switches)
    try:
        peer = Peer(port)
        peer.answer()
        key = base64.b64encode(bytes(range(16))).decode()
        raw, _, _ = peer.ask(["//CHGES " + key], True)
        peer.sock.close()
        return raw
    finally:
        p.terminate()
        p.wait(5)


def save_session(name, settings, greeting, chges, answers, kinds=None, greeting_kind=0):
    """Inputs of both session targets: settings byte, head, greeting, key exchange, answers."""
    plain = settings & 1
    segs = segment(0, greeting_kind, greeting)
    if not plain:
        segs += segment(0, 0, chges)
    for i, (call, raw) in enumerate(answers):
        segs += segment(call, (kinds or {}).get(i, 0), raw)
    save("open_host", bytes([settings, 0, 0]) + segs)
    # open: slots 127.0.0.1, localhost, 127.0.0.2, 127.1; count 4; current server 1.
    save("open", bytes([settings, 0x10, 0x24, 5, 3, 0]) + segs)


def session_seeds(program):
    greeting, answers = script_answers(program, [], SCRIPT)
    chges = key_exchange_answer(program, [])
    for settings in (0x00, 0x01, 0x02, 0x1B, 0x04, 0x80):
        save_session("all", settings, greeting, chges, answers)
    # Deliveries the digest and the framing cannot be reached without: a changed digest byte,
    # pieces, a length from the body, a cut, silence, raw bytes, several frames.
    save_session("kinds", 0x02, greeting, chges, answers,
                 {0: 2 | 3 << 3, 1: 1, 2: 3, 3: 4 | 16 << 3, 4: 5, 5: 7, 6: 7 | 1 << 3, 7: 6})
    # Beyond 16 MiB: a greeting line without its end, a plain answer without its end line.
    huge = 1 | 31 << 3
    save_session("huge", 0x01, b"201-" + b"x" * 64, chges, [], greeting_kind=huge)
    save_session("huge", 0x01, greeting, chges, [(1, b"250-list\r\n" + b"y" * 4000 + b"\r\n")], {0: huge})
    g501, a501 = script_answers(program, ["--keypod", "501"], SCRIPT)
    save_session("keypod", 0x02, g501, chges, a501)
    gm, am = script_answers(program, ["--no-manager-check"], [SCRIPT[9], SCRIPT[11], SCRIPT[10]])
    save_session("manager", 0x00, gm, chges, am)
    for fault in ("--greeting-200", "--greeting-short"):
        g, _ = script_answers(program, [fault], [])
        save_session("greeting", 0x00, g, chges, [])
    refused = key_exchange_answer(program, ["--refuse-key"])
    save_session("refused", 0x00, greeting, refused, answers[:1])


def request_seeds():
    """Call sequences of the request target (fuzz_request.cpp): settings byte, then per call a
    call byte, a peer byte and the arguments."""
    no_text = bytes([255])
    def text(t, repeat=0):
        return bytes([len(t)]) + t + bytes([repeat])
    code = struct.pack(">I", 0x1A2B)
    calls = [
        bytes([0, 0]) + code,
        bytes([1, 0]) + code,
        bytes([2, 0x40]) + struct.pack(">I", 0xC0FFEE),
        bytes([3, 0]) + code + struct.pack(">H", 10002),
        bytes([4, 0]) + code + struct.pack(">H", 4) + bytes([3]) + struct.pack(">HHH", 0, 10001, 10002),
        bytes([4, 0]) + code + struct.pack(">H", 0) + bytes([0]),
        bytes([5, 0]) + code,
        bytes([6, 0]) + code + text(b"you"),
        bytes([7, 0]) + code + struct.pack(">q", 3) + struct.pack(">H", 10001) + text(b"you"),
        bytes([8, 0x80]) + code + text(b"zed"),
        bytes([9, 0]) + code + text(b"zed"),
        bytes([10, 0]) + code + text(b"alice") + bytes([2, 1]) + struct.pack(">H", 10003) +
        bytes([2]) + struct.pack(">H", 19999),
        bytes([11, 0]) + code + text(b"manager") + text(b"lm-secret"),
        bytes([13, 0]) + code,
        bytes([12, 0]) + code + text(b"PREFIX7"),
        bytes([11, 0]) + code + text(b"manager") + text(b"lm-secret"),
        bytes([12, 0]) + code + no_text,
    ]
    refused = [
        bytes([8, 0]) + code + text(b"bad\r\nname"),
        bytes([6, 0]) + code + no_text,
        bytes([11, 0]) + code + text(b"man\tager") + text(b"x"),
        bytes([11, 0]) + code + text(b"manager") + text(b""),
        bytes([10, 0]) + code + text(b"alice") + bytes([0xFD]),
        bytes([10, 0]) + code + text(b"alice") + bytes([1, 0xF0]) + struct.pack(">H", 1),
        bytes([4, 0]) + code + struct.pack(">H", 0xFFFF) + bytes([0]),
        bytes([0xF3, 0]) + code,
        bytes([12, 0]) + code + text(b"SHORT"),
        bytes([12, 0]) + code + text(b"TAB\tTAB"),
    ]
    for plain in (0, 1):
        save("request", bytes([plain]) + b"".join(calls))
        save("request", bytes([plain]) + b"".join(refused) + calls[0])
    # A request far larger than the socket buffers to a peer that reads nothing; a reset.
    save("request", b"\0" + bytes([8, 0x1E]) + code + text(b"y" * 250, 0xFF))
    save("request", b"\1" + bytes([4, 0x1F]) + code + struct.pack(">H", 3000) + bytes([1, 0x27, 0x11]))


def main():
    program = sys.argv[1]
    session_seeds(program)
    request_seeds()
    session(program, [], REQUESTS)
    session(program, ["--keypod", "501"], REQUESTS[:3])
    session(program, ["--no-manager-check"], REQUESTS[9:11])

    # Configuration files as the writer makes them and as people edit them.
    save("config", b"#" * 77 + b"\n# client.conf : [quarvel] client configuration file.\n#\n\n"
         b"server: 127.0.0.1\nserver: slave-1.invalid\nport: 12250\n\nkeepalive: 20\n\n"
         b"rtimeout: 600\nstimeout: 600\nloglevel: 3\n5221: 5241\n")
    save("config", b"server: a\nserver: b\nserver: c\nserver: d\nserver: e\nport: lic \n"
         b"keepalive: 0 \nrtimeout: -5\nconn_retry: 11\nconn_timer: 100\nlog-server: x\r\n"
         b"Server: no\n server: no\n# comment\nstimeout:+7")
    save("config", b"server: only\r\rport:\t1\r\nkeepalive:99999999999\n5221: 5221\n")
    # The same contents are the machine-wide setting that locates the configuration file.
    save("config", b"client-config = /etc/passwd\nserver: a\nport: 1\n")
    save("config", b"  client-config\t=\t/etc\t\nclient-config = /etc/passwd\nport: 1\n")
    save("config", b"client-config=/no/such/file\r\nclient-config = /etc/hostname\n")

    # Patterns of the library and subjects they see.
    for pat, subj in [(rb"/^lines:\s*([0-9]+)$/", b"lines: 12"),
                      (rb"/^server:\s*(.{1,255})$/", b"server: 127.0.0.1"),
                      (rb"/^realm:\s*([A-Za-z0-9/+=]+?)$/", b"realm: abcdEFGH0123+/=="),
                      (rb"/^option-number:\s*(0x[0-9a-fA-F]{4}|\d{1,5})$/i", b"option-number: 0x0000"),
                      (rb"#^(a|b)*?c(d)?$#AEUsmx", b"ababc"),
                      (rb" |x(?<n>y)\k<n>|X", b"xyy")]:
        save("pattern", pat + b"\0" + subj)
    for t in [b"", b"QUJD", b"QUI=", b"QQ==", b"Q", b"!!!!", b"YWJj\nZGVm"]:
        save("b64", t)


if __name__ == "__main__":
    main()
