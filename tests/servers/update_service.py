#!/usr/bin/env python3
"""The project's own update service for tests: answers the setup exchange
("POST /<prefix>Setup") with a configured reply and logs what was posted.

Reply (command line defaults, for every POST whose path ends in "Setup"):
  --status N         status code (200)
  --reason TEXT      reason phrase ("OK", or the usual one for the code)
  --body TEXT        reply body, parameter text such as
                     "version=5.0.0.1 product_install=http://127.0.0.64/pkg/kx.msi"
  --body-bytes N     the body padded with "x" (or cut) to exactly N bytes
  --stall            read the request, log it, never answer (the connection
                     stays open until the client goes away or --stall-limit)
  --drop             read the request, log it, close without an answer
  --reset            read the request, log it, reset the connection (RST)
  --delay S          wait S seconds before answering
  --trickle          send the head at once, then the body one byte a second
A rules file (--rules, a JSON list of objects, read again for each request,
first match wins) overrides these per path: each rule has "path" (exact) or
"prefix", and any of "status", "reason", "body", "body_bytes", "stall",
"drop", "delay", "trickle", "headers" (an object of extra reply headers). Requests that
neither a rule nor the default matches get 404.

Every reply closes its connection (no keep-alive), so no client reuses a
connection across tests.

Log (--log): one JSON object per line, written and flushed before the reply:
  {"time": 1.5, "server": "127.0.0.64:80", "client": "127.0.0.1:40000",
   "method": "POST", "path": "/cgi/Setup", "version": "HTTP/1.1",
   "headers": {"content-type": "...", ...}  (names in lower case),
   "body_hex": "...", "body": "..." (the bytes as ISO 8859-1),
   "reply": "200" | "stall" | "drop" | "reset"}
A connection whose first bytes are not an HTTP request (a TLS handshake,
say) is logged as {"event": "unparsed", "server", "client", "first_hex"}.

  update_service.py --bind 127.0.0.64 --port 80 --log service.log [options]
--port 0 takes a free port; --port-file receives the port once listening.
"""

import argparse
import http.client
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time

HEADER_LIMIT = 65536
BODY_LIMIT = 16 * 1024 * 1024

log_lock = threading.Lock()
args = None
started = time.monotonic()


def write_log(entry):
    entry["time"] = round(time.monotonic() - started, 3)
    line = json.dumps(entry, sort_keys=True)
    with log_lock:
        with open(args.log, "a", encoding="utf-8") as log:
            log.write(line + "\n")
            log.flush()


def default_behaviour():
    return {"status": args.status, "reason": args.reason, "body": args.body, "body_bytes": args.body_bytes,
            "stall": args.stall, "drop": args.drop, "reset": args.reset, "delay": args.delay, "trickle": args.trickle,
            "headers": {}}


def behaviour_for(method, path):
    if args.rules:
        try:
            with open(args.rules, encoding="utf-8") as f:
                rules = json.load(f)
        except (OSError, ValueError):
            rules = []
        for rule in rules:
            if ("path" in rule and rule["path"] == path) or \
                    ("prefix" in rule and path.startswith(rule["prefix"])):
                merged = default_behaviour()
                merged.update(rule)
                return merged
    if method == "POST" and path.split("?")[0].endswith("Setup"):
        return default_behaviour()
    return {"status": 404, "reason": "Not Found", "body": "", "body_bytes": None, "stall": False, "drop": False,
            "reset": False, "delay": 0, "headers": {}}


def read_request(sock):
    """(request line, headers, body) or (None, first bytes) when not HTTP."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
        if len(data) > HEADER_LIMIT:
            break
        if not data[:8].split(b" ")[0].isalpha():
            break
    head, sep, rest = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    parts = lines[0].split(b" ")
    if not sep or len(parts) != 3 or not parts[0].isalpha() or not parts[2].startswith(b"HTTP/"):
        return None, data[:64]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers[name.decode("latin-1").strip().lower()] = value.decode("latin-1").strip()
    length = int(headers.get("content-length", "0") or 0)
    length = max(0, min(length, BODY_LIMIT))
    body = rest
    while len(body) < length:
        chunk = sock.recv(min(65536, length - len(body)))
        if not chunk:
            break
        body += chunk
    request = [p.decode("latin-1") for p in parts]
    return (request, headers, body[:length]), None


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        server = "%s:%d" % sock.getsockname()[:2]
        client = "%s:%d" % self.client_address[:2]
        try:
            parsed, first = read_request(sock)
        except OSError:
            return
        if parsed is None:
            write_log({"event": "unparsed", "server": server, "client": client, "first_hex": first.hex()})
            return
        (method, path, version), headers, body = parsed
        behaviour = behaviour_for(method, path)
        reply = str(behaviour["status"])
        for kind in ("stall", "drop", "reset"):
            if behaviour.get(kind):
                reply = kind
        write_log({"server": server, "client": client, "method": method, "path": path, "version": version,
                   "headers": headers, "body_hex": body.hex(), "body": body.decode("latin-1"), "reply": reply})
        if behaviour.get("drop"):
            return
        if behaviour.get("reset"):
            # Closing with a zero linger time sends RST instead of FIN.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return
        if behaviour.get("stall"):
            sock.settimeout(args.stall_limit)
            try:
                while sock.recv(4096):
                    pass
            except OSError:
                pass
            return
        if behaviour.get("delay"):
            time.sleep(float(behaviour["delay"]))
        status = int(behaviour["status"])
        reason = behaviour.get("reason") or http.client.responses.get(status, "Unknown")
        payload = (behaviour.get("body") or "").encode("latin-1")
        if behaviour.get("body_bytes") is not None:
            size = int(behaviour["body_bytes"])
            payload = (payload + b"x" * size)[:size]
        head = "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n" % (
            status, reason, len(payload))
        for name, value in (behaviour.get("headers") or {}).items():
            head += "%s: %s\r\n" % (name, value)
        try:
            if behaviour.get("trickle"):
                sock.sendall(head.encode("latin-1") + b"\r\n")
                for at in range(len(payload)):
                    time.sleep(1)
                    sock.sendall(payload[at:at + 1])
            else:
                sock.sendall(head.encode("latin-1") + b"\r\n" + payload)
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    global args
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bind", required=True)
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--port-file")
    parser.add_argument("--log", required=True)
    parser.add_argument("--rules")
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--reason", default="")
    parser.add_argument("--body", default="")
    parser.add_argument("--body-bytes", type=int, default=None)
    parser.add_argument("--stall", action="store_true")
    parser.add_argument("--drop", action="store_true")
    parser.add_argument("--reset", action="store_true")
    parser.add_argument("--delay", type=float, default=0)
    parser.add_argument("--trickle", action="store_true")
    parser.add_argument("--stall-limit", type=float, default=300)
    args = parser.parse_args()
    if not args.bind.startswith("127."):
        sys.exit("update_service.py listens on loopback addresses only")
    server = Server((args.bind, args.port), Handler)
    if args.port_file:
        with open(args.port_file + ".new", "w") as f:
            f.write("%d\n" % server.server_address[1])
        os.replace(args.port_file + ".new", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
