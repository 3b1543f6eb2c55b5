#!/usr/bin/env python3
"""Captures the seed corpus of the fuzz targets from real answers of the simulator.

    fuzz/capture_corpus.py PATH/TO/licsim

Starts licsim on a free port of 127.0.0.1, speaks the plain form of the protocol to it (one
session for the ordinary answers, one with --keypod 501, one as manager for the refusals of the
user changes), and writes the answers in the input layout of each target under fuzz/corpus/.
"""
import hashlib
import os
import socket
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

    def ask(self, lines):
        self.sock.sendall(b"".join(l.encode() + b"\r\n" for l in lines + ["."]))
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


def main():
    program = sys.argv[1]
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
