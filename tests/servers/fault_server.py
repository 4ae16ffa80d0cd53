#!/usr/bin/env python3
"""Fault-injecting HTTP/1.1 file server for the downloader's tests and benchmark.

Serves the files of one folder with byte ranges (206, Content-Range,
Accept-Ranges: bytes) and keep-alive, and misbehaves on request. A fault is
described by a few parameters, given either in the query string of the URL
(each test names its own faults in the URL it downloads) or in a rules file
(a JSON list of objects, first match wins, for URLs that must stay plain).

Fault parameters (query keys / rule keys):
  status=N         answer N with a short body instead of the file
  drop_after=N     close the connection after N body bytes
  stall_after=N    after N body bytes send nothing more (0: headers only);
                   the connection stays open until the client goes away
                   (or --stall-limit passes)
  length=TEXT      Content-Length text to send: "+N" adds N to the true
                   length, anything else is sent as it stands ("abc")
  no_length=1      no Content-Length; the end of the body closes the connection
  accept_ranges=T  Accept-Ranges value to send; "" leaves the header out;
                   any value but "bytes" also makes the server ignore Range
  ignore_range=1   answer 200 with the whole file whatever the Range says
  endless=1        200 with no length and a body that never ends
  rate=B           pace the body at B bytes per second from its first byte
  delay=S          wait S seconds before the reply
  close=1          close the connection after the reply (no keep-alive)
  auth=USER:PASS   require these Basic credentials (401 with a challenge
                   otherwise)
  range_shift=N    answer a Range with 206 from N bytes after its start,
                   saying so in Content-Range
  range_total=N    name N as the resource's size in Content-Range (a file
                   that changed since an earlier request)
  no_validator=1   send neither ETag nor Last-Modified
The server sends an ETag (size and modification time, as nginx makes it)
and Last-Modified, and honours If-Range: a validator that is not the
file's current one gets the whole file (200) instead of the range.
Conditions, which select the requests a fault applies to:
  range_start=N    only requests whose Range starts at N (0: no Range header)
  skip=K           leave the first K matching requests alone
  times=K          apply to K matching requests after the skipped ones
Other query keys (a tag, say) only make the URL, and so its counters, unique.
Rules also take "path" (exact) or "prefix" to select URLs by their path.

Every request is logged to --log as one line of key=value fields, written and
flushed before the reply starts, so a test can wait for a line and assert on
the Range header a resumed request sent (a delayed request also gets a line
with status=pending when it arrives).
"""

import argparse
import base64
import json
import os
import select
import signal
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

FAULT_KEYS = {
    "status": int, "drop_after": int, "stall_after": int, "length": str,
    "no_length": int, "accept_ranges": str, "ignore_range": int, "endless": int,
    "rate": float, "delay": float, "close": int, "auth": str, "range_shift": int,
    "range_total": int, "no_validator": int,
}
CONDITION_KEYS = {"range_start": int, "skip": int, "times": int}
MAX_HEADER_LINE = 8192
MAX_HEADERS = 100
ENDLESS_LIMIT_SECONDS = 600
BLOCK = 65536

REASONS = {200: "OK", 206: "Partial Content", 400: "Bad Request", 403: "Forbidden",
           401: "Unauthorized", 404: "Not Found", 416: "Range Not Satisfiable", 500: "Internal Server Error",
           503: "Service Unavailable"}


def parse_params(pairs, source):
    """Converts the known keys of pairs; raises ValueError on a bad value."""
    params = {}
    for key, value in pairs:
        kind = FAULT_KEYS.get(key) or CONDITION_KEYS.get(key)
        if kind is None:
            continue
        try:
            params[key] = kind(value)
        except (TypeError, ValueError):
            raise ValueError("%s: bad value %r for %s" % (source, value, key))
    return params


def parse_range(header, size):
    """(first, last) inclusive for a single "bytes=a-b" / "bytes=a-" range.

    None when the header is absent or not a valid single range (the whole file
    is sent then, as RFC 9110 says); "unsatisfiable" when it starts at or past
    the end."""
    if header is None:
        return None
    text = header.strip()
    if not text.lower().startswith("bytes="):
        return None
    spec = text[6:].strip()
    if "," in spec or "-" not in spec:
        return None
    first_text, last_text = (part.strip() for part in spec.split("-", 1))
    if not first_text.isdigit() or (last_text and not last_text.isdigit()):
        return None
    first = int(first_text)
    last = int(last_text) if last_text else size - 1
    if last_text and last < first:
        return None
    if first >= size:
        return "unsatisfiable"
    return first, min(last, size - 1)


def range_start_of(header):
    """Start offset named by a Range header, 0 when there is none or it is junk."""
    if header is None:
        return 0
    text = header.strip().lower()
    if not text.startswith("bytes="):
        return -1
    head = text[6:].split("-", 1)[0].strip()
    return int(head) if head.isdigit() else -1


class Rule:
    def __init__(self, params, path=None, prefix=None):
        self.params = params
        self.path = path
        self.prefix = prefix
        self.seen = 0

    def matches_url(self, path):
        if self.path is not None:
            return path == self.path
        if self.prefix is not None:
            return path.startswith(self.prefix)
        return True

    def matches_request(self, range_header):
        wanted = self.params.get("range_start")
        return wanted is None or wanted == range_start_of(range_header)

    def take(self):
        """True when this matching request gets the fault (counts it)."""
        self.seen += 1
        skip = self.params.get("skip", 0)
        times = self.params.get("times")
        if self.seen <= skip:
            return False
        return times is None or self.seen <= skip + times


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, options):
        self.options = options
        self.root = os.path.realpath(options.root)
        self.rules = load_rules(options.rules) if options.rules else []
        self.query_rules = {}
        self.lock = threading.Lock()
        self.sequence = 0
        self.connections = 0
        self.stopping = threading.Event()
        self.log_file = open(options.log, "a", encoding="utf-8") if options.log else None
        super().__init__(address, Handler)

    def next_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections

    def log(self, fields):
        with self.lock:
            self.sequence += 1
            line = "seq=%d t=%.3f " % (self.sequence, time.time()) + " ".join(
                "%s=%s" % (key, str(value).replace(" ", "_") if value != "" else "-")
                for key, value in fields)
            if self.log_file:
                self.log_file.write(line + "\n")
                self.log_file.flush()
            if self.options.verbose:
                print(line, file=sys.stderr, flush=True)

    def fault_for(self, path, query, range_header):
        """Parameters in force for this request (defaults, rule, query), and
        a short description of the fault applied, for the log."""
        params = {}
        if self.options.rate:
            params["rate"] = self.options.rate
        if self.options.delay:
            params["delay"] = self.options.delay
        if self.options.close:
            params["close"] = 1
        pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
        with self.lock:
            rule = None
            if any(key in FAULT_KEYS for key, _ in pairs):
                key = path + "?" + query
                rule = self.query_rules.get(key)
                if rule is None:
                    rule = Rule(parse_params(pairs, "query"))
                    self.query_rules[key] = rule
            else:
                rule = next((r for r in self.rules if r.matches_url(path)), None)
            applied = {}
            if rule is not None and rule.matches_request(range_header) and rule.take():
                applied = {k: v for k, v in rule.params.items() if k in FAULT_KEYS}
        params.update(applied)
        summary = ",".join("%s:%s" % item for item in sorted(applied.items())) or "none"
        return params, summary


def load_rules(path):
    with open(path, encoding="utf-8") as source:
        entries = json.load(source)
    if not isinstance(entries, list):
        raise ValueError("%s: the rules must be a JSON list" % path)
    rules = []
    for number, entry in enumerate(entries):
        if not isinstance(entry, dict):
            raise ValueError("%s: rule %d is not an object" % (path, number))
        unknown = set(entry) - set(FAULT_KEYS) - set(CONDITION_KEYS) - {"path", "prefix"}
        if unknown:
            raise ValueError("%s: rule %d has unknown keys %s" % (path, number, sorted(unknown)))
        params = parse_params([(k, v) for k, v in entry.items()], "%s rule %d" % (path, number))
        rules.append(Rule(params, entry.get("path"), entry.get("prefix")))
    return rules


class ConnectionGone(Exception):
    pass


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.connection_id = self.server.next_connection()
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.reader = self.request.makefile("rb")

    def finish(self):
        try:
            self.reader.close()
        except OSError:
            pass

    def handle(self):
        try:
            while not self.server.stopping.is_set():
                if not self.handle_one():
                    break
        except (ConnectionGone, ConnectionError, OSError):
            pass

    def read_head(self):
        """(method, target, version, headers) or None when the client is done."""
        line = self.reader.readline(MAX_HEADER_LINE + 1)
        if not line:
            return None
        if len(line) > MAX_HEADER_LINE:
            self.send_simple(400, close=True)
            return None
        parts = line.decode("latin-1").strip().split()
        if len(parts) != 3:
            self.send_simple(400, close=True)
            return None
        headers = {}
        for _ in range(MAX_HEADERS + 1):
            line = self.reader.readline(MAX_HEADER_LINE + 1)
            if not line or len(line) > MAX_HEADER_LINE:
                return None
            text = line.decode("latin-1").rstrip("\r\n")
            if not text:
                return parts[0], parts[1], parts[2], headers
            name, _, value = text.partition(":")
            headers[name.strip().lower()] = value.strip()
        self.send_simple(400, close=True)
        return None

    def send(self, data):
        try:
            self.request.sendall(data)
        except OSError as error:
            raise ConnectionGone() from error

    def send_simple(self, status, close=False, extra=(), head_only=False):
        body = ("%d %s\n" % (status, REASONS.get(status, "Status"))).encode()
        lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status")),
                 "Content-Type: text/plain", "Content-Length: %d" % len(body)]
        lines += list(extra)
        if close:
            lines.append("Connection: close")
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
                  + (b"" if head_only else body))

    def wait_until_client_leaves(self, limit):
        """Holds the connection open, sending nothing, until the client closes
        it, the server stops or the limit passes."""
        deadline = time.monotonic() + limit
        while not self.server.stopping.is_set() and time.monotonic() < deadline:
            ready, _, _ = select.select([self.request], [], [], 0.2)
            if ready:
                try:
                    if not self.request.recv(65536):
                        return
                except OSError:
                    return

    def handle_one(self):
        head = self.read_head()
        if head is None:
            return False
        method, target, version, headers = head
        split = urllib.parse.urlsplit(target)
        if split.scheme:  # absolute form, as a proxy forwards it
            path, query = split.path, split.query
        else:
            path, query = target.split("?", 1) if "?" in target else (target, "")
        path = urllib.parse.unquote(path)
        range_header = headers.get("range")
        keep_alive = version == "HTTP/1.1" and headers.get("connection", "").lower() != "close"
        common = [("conn", self.connection_id), ("method", method), ("path", path),
                  ("query", query), ("range", range_header or ""),
                  ("proxy", headers.get("x-kx-proxy", "")), ("agent", headers.get("user-agent", "")),
                  ("auth", headers.get("authorization", "")), ("if_range", headers.get("if-range", ""))]

        try:
            params, fault = self.server.fault_for(path, query, range_header)
        except ValueError as error:
            self.server.log(common + [("status", 400), ("fault", "bad-parameters")])
            print(error, file=sys.stderr, flush=True)
            self.send_simple(400, close=not keep_alive)
            return keep_alive

        if params.get("close"):
            keep_alive = False

        if method not in ("GET", "HEAD"):
            self.server.log(common + [("status", 405), ("fault", fault)])
            self.send_simple(405, close=True)
            return False

        file_path = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        inside = file_path.startswith(self.server.root + os.sep)
        if "status" not in params and "endless" not in params and (
                not inside or not os.path.isfile(file_path)):
            params["status"] = 404

        if "auth" in params:
            expected = "Basic " + base64.b64encode(params["auth"].encode()).decode()
            if headers.get("authorization") != expected:
                self.server.log(common + [("status", 401), ("fault", fault)])
                self.send_simple(401, close=not keep_alive, head_only=method == "HEAD",
                                 extra=['WWW-Authenticate: Basic realm="kx"'])
                return keep_alive

        if params.get("delay"):
            # Logged now as well, so a test can tell the request arrived.
            self.server.log(common + [("status", "pending"), ("fault", "delay:%s" % params["delay"])])
            if self.server.stopping.wait(params["delay"]):
                return False

        if "status" in params:
            self.server.log(common + [("status", params["status"]), ("fault", fault)])
            self.send_simple(params["status"], close=not keep_alive, head_only=method == "HEAD")
            return keep_alive

        if params.get("endless"):
            self.server.log(common + [("status", 200), ("fault", fault)])
            self.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                      b"Connection: close\r\n\r\n")
            if method == "GET":
                self.send_body_forever(params.get("rate"))
            return False

        size = os.path.getsize(file_path)
        mtime = os.path.getmtime(file_path)
        etag = '"%x-%x"' % (int(mtime), size)
        last_modified = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(mtime))
        no_ranges = params.get("ignore_range") or params.get("accept_ranges", "bytes") != "bytes"
        if_range = headers.get("if-range")
        if if_range is not None and (params.get("no_validator") or if_range not in (etag, last_modified)):
            no_ranges = True
        wanted = None if no_ranges else parse_range(range_header, size)
        if wanted == "unsatisfiable":
            self.server.log(common + [("status", 416), ("fault", fault)])
            self.send_simple(416, close=not keep_alive, head_only=method == "HEAD",
                             extra=["Content-Range: bytes */%d" % size])
            return keep_alive
        first, last = wanted if wanted else (0, size - 1)
        if wanted and params.get("range_shift"):
            first = min(first + params["range_shift"], last)
        length = max(0, last - first + 1)
        status = 206 if wanted else 200

        lines = ["HTTP/1.1 %d %s" % (status, REASONS[status]),
                 "Content-Type: application/octet-stream"]
        if not params.get("no_validator"):
            lines += ["ETag: " + etag, "Last-Modified: " + last_modified]
        accept = params.get("accept_ranges", "bytes")
        if accept:
            lines.append("Accept-Ranges: " + accept)
        if wanted:
            lines.append("Content-Range: bytes %d-%d/%d" % (first, last, params.get("range_total", size)))
        close_after = not keep_alive
        if params.get("no_length"):
            close_after = True
        else:
            told = params.get("length")
            if told is None:
                lines.append("Content-Length: %d" % length)
            elif told.startswith("+") and told[1:].isdigit():
                lines.append("Content-Length: %d" % (length + int(told[1:])))
                close_after = True
            else:
                lines.append("Content-Length: " + told)
                close_after = True
        if close_after:
            lines.append("Connection: close")
        self.server.log(common + [("status", status), ("first", first), ("bytes", length),
                                  ("fault", fault)])
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        if method == "HEAD":
            return not close_after

        limit = length
        drop_after = params.get("drop_after")
        stall_after = params.get("stall_after")
        for cut in (drop_after, stall_after):
            if cut is not None:
                limit = min(limit, cut)
        self.send_file(file_path, first, limit, params.get("rate"))
        if stall_after is not None and stall_after < length and (
                drop_after is None or stall_after <= drop_after):
            self.wait_until_client_leaves(self.server.options.stall_limit)
            return False
        if drop_after is not None and drop_after < length:
            self.request.shutdown(socket.SHUT_RDWR)
            return False
        return not close_after

    def pace(self, start, sent, rate):
        if rate:
            due = start + sent / rate
            pause = due - time.monotonic()
            if pause > 0 and self.server.stopping.wait(pause):
                raise ConnectionGone()

    def send_file(self, file_path, offset, count, rate):
        # Paced bodies go out in small slices at their due times, so the rate
        # holds from the first byte on (no burst that a socket buffer absorbs).
        block = BLOCK if not rate else max(1024, min(BLOCK, int(rate / 100)))
        start = time.monotonic()
        sent = 0
        with open(file_path, "rb") as source:
            source.seek(offset)
            while sent < count:
                self.pace(start, sent, rate)
                data = source.read(min(block, count - sent))
                if not data:
                    break
                self.send(data)
                sent += len(data)

    def send_body_forever(self, rate):
        block = b"\0" * (BLOCK if not rate else max(1024, min(BLOCK, int(rate / 100))))
        start = time.monotonic()
        sent = 0
        while time.monotonic() - start < ENDLESS_LIMIT_SECONDS and not self.server.stopping.is_set():
            self.pace(start, sent, rate)
            self.send(block)
            sent += len(block)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True, help="folder whose files are served")
    parser.add_argument("--bind", default="127.0.0.40", help="loopback address to listen on")
    parser.add_argument("--port", type=int, default=0, help="port (0: any free one)")
    parser.add_argument("--port-file", help="file to write the port into once listening")
    parser.add_argument("--log", help="request log (appended)")
    parser.add_argument("--rules", help="JSON list of fault rules")
    parser.add_argument("--rate", type=float, default=0, help="default pace, bytes/s per reply")
    parser.add_argument("--delay", type=float, default=0, help="default delay before each reply, s")
    parser.add_argument("--stall-limit", type=float, default=600,
                        help="seconds a stalled reply holds its connection at most")
    parser.add_argument("--close", action="store_true", help="close every connection after its reply")
    parser.add_argument("--verbose", action="store_true", help="also log requests to stderr")
    options = parser.parse_args()

    if not options.bind.startswith("127."):
        parser.error("--bind must be a loopback address")
    if not os.path.isdir(options.root):
        parser.error("--root %s is not a folder" % options.root)
    try:
        server = Server((options.bind, options.port), options)
    except (OSError, ValueError) as error:
        print("fault_server: %s" % error, file=sys.stderr)
        return 2

    def stop(*_):
        server.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    port = server.server_address[1]
    if options.port_file:
        temporary = options.port_file + ".tmp"
        with open(temporary, "w") as out:
            out.write("%d\n" % port)
        os.replace(temporary, options.port_file)
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
