#!/usr/bin/env python3
"""Local stand-in of the account service, used by the tests and the demo.

One process runs several listeners that share one state:

  account    HTTPS  User API (log in, register)
  aaa        HTTPS  AAA API (find user, pass codes, password update)
  untrusted  HTTPS  same service, with a certificate from a CA nobody trusts
  plain      HTTP   same service, without TLS
  control    HTTP   test control API: /reset, /script, /requests, /health

and, when asked for on the command line, more HTTPS listeners that mirror the
whole service with a certificate of their own (--tls-listener), and a silent
one that lets clients connect and never reads or answers (--silent-port).

Every request to a service listener is recorded byte-exactly.  Tests may
queue scripted answers; while the queue is not empty, each service request
(whatever its path or listener) is answered with the next scripted answer
instead of the built-in service.  A scripted answer is an object with any of:

  status, headers, body, body_b64, content_type, delay (seconds before answering),
  stream_bytes  that many bytes of 'x' follow the body
  trickle       seconds to wait before each byte of the body
  reset_after   send only this many body bytes, then reset the connection
  raw           send this text instead of an HTTP answer, then close
  repeat        true: the answer stays queued and answers every request
"""

import argparse
import base64
import json
import secrets
import socket
import ssl
import struct
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

CHUNK = 64 * 1024


class State:
    def __init__(self, mailbox):
        self.lock = threading.Lock()
        self.mailbox = mailbox
        self.reset()

    def reset(self):
        with self.lock:
            self.queue = []     # scripted answers, first one is used next
            self.records = []   # requests seen since the last reset
            self.accounts = {}  # e-mail -> {"id", "password"}
            self.passcodes = {} # e-mail -> pass code last sent
            self.next_id = 1


# --- built-in service -------------------------------------------------------
# Each route gets (state, json_body, query) and returns (status, payload):
# a dict payload is answered as JSON, a str payload as text/plain.

def fields(body, *names):
    """The string fields `names` of a JSON object body, or None."""
    if not isinstance(body, dict):
        return None
    values = [body.get(n) for n in names]
    return values if all(isinstance(v, str) for v in values) else None


def query_fields(query, *names):
    values = [query.get(n, [None])[0] for n in names]
    return values if all(v is not None for v in values) else None


def log_in(st, body, query):
    f = fields(body, "u", "p")
    if not f:
        return 400, "malformed request"
    with st.lock:
        acc = st.accounts.get(f[0])
        if acc and acc["password"] == f[1]:
            return 200, {"token": secrets.token_hex(16), "userId": acc["id"]}
    return 400, "wrong e-mail or password"


def register(st, body, query):
    f = fields(body, "u", "p")
    if not f:
        return 400, "malformed request"
    with st.lock:
        if f[0] in st.accounts:
            return 400, "an account with this e-mail address already exists"
        uid = "u-%d" % st.next_id
        st.next_id += 1
        st.accounts[f[0]] = {"id": uid, "password": f[1]}
    return 200, {"userId": uid}


def find_user(st, body, query):
    f = fields(body, "u")
    if not f:
        return 400, "malformed request"
    with st.lock:
        if f[0] in st.accounts:
            return 200, {"found": True}
    return 400, "no such account"


def send_pass_code(st, body, query):
    f = query_fields(query, "username")
    if not f:
        return 400, "malformed request"
    with st.lock:
        if f[0] not in st.accounts:
            return 400, "no such account"
        code = "%06d" % secrets.randbelow(10 ** 6)
        st.passcodes[f[0]] = code
        if st.mailbox:
            with open(st.mailbox, "a", encoding="utf-8") as mb:
                mb.write("%s %s\n" % (f[0], code))
    return 200, {"sent": True}


def check_pass_code(st, body, query):
    f = query_fields(query, "username", "passcode")
    if not f:
        return 400, "malformed request"
    with st.lock:
        if st.passcodes.get(f[0]) == f[1]:
            return 200, {"valid": True}
    return 400, "wrong passcode"


def update_password(st, body, query):
    f = fields(body, "u", "p", "c")
    if not f:
        return 400, "malformed request"
    with st.lock:
        if f[0] in st.accounts and st.passcodes.get(f[0]) == f[2]:
            st.accounts[f[0]]["password"] = f[1]
            del st.passcodes[f[0]]
            return 200, {"updated": True}
    return 400, "wrong passcode"


ACCOUNT_ROUTES = {
    "/api/User/LogIn": ("POST", log_in),
    "/api/User/Register": ("POST", register),
}
AAA_ROUTES = {
    "/api/AAA/FindUser": ("POST", find_user),
    "/api/AAA/SentPassCode": ("GET", send_pass_code),
    "/api/AAA/CheckPassCode": ("GET", check_pass_code),
    "/api/AAA/UpdatePassword": ("POST", update_password),
}
# Every listener but account and aaa mirrors the whole service.
ALL_ROUTES = {**ACCOUNT_ROUTES, **AAA_ROUTES}
ROUTES = {
    "account": ACCOUNT_ROUTES,
    "aaa": AAA_ROUTES,
}


def unavailable(body, query):
    """True when the request names an address of the domain that always fails."""
    names = list(query.get("username", []))
    if isinstance(body, dict):
        names.append(body.get("u"))
    return any(isinstance(n, str) and n.rpartition("@")[2].lower() == "unavailable.test"
               for n in names)


# --- HTTP plumbing ----------------------------------------------------------

class HeadTap:
    """Wraps the request stream and keeps the raw head bytes as read."""

    def __init__(self, f):
        self.f = f
        self.head = bytearray()
        self.in_head = True

    def readline(self, *args):
        line = self.f.readline(*args)
        if self.in_head:
            self.head += line
            # The first blank line after the request line ends the head.
            if line in (b"\r\n", b"\n", b"") and len(self.head) > len(line):
                self.in_head = False
        return line

    def __getattr__(self, name):
        return getattr(self.f, name)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()  # here, in the request's own thread
        super().setup()
        self.rfile = HeadTap(self.rfile)

    def __getattr__(self, name):
        # Any method (GET, POST, PATCH, ...) ends up in handle_request.
        if name.startswith("do_"):
            return self.handle_request
        raise AttributeError(name)

    def log_message(self, *args):
        pass

    def handle_request(self):
        st, listener = self.server.state, self.server.name
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        target = self.raw_requestline.decode("iso-8859-1").split()[1]
        if listener == "control":
            return self.control(st, target, body)
        with st.lock:
            st.records.append({
                "listener": listener,
                "method": self.command,
                "target": target,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body_b64": base64.b64encode(body).decode(),
                "head_b64": base64.b64encode(bytes(self.rfile.head)).decode(),
            })
            scripted = st.queue[0] if st.queue else None
            if scripted is not None and not scripted.get("repeat"):
                st.queue.pop(0)
        if scripted is not None:
            return self.scripted(scripted)
        status, payload = self.service(st, listener, target, body)
        self.reply(status, payload)

    def service(self, st, listener, target, body):
        path, _, query = target.partition("?")
        query = parse_qs(query)
        try:
            data = json.loads(body) if body else None
        except ValueError:
            data = None
        if unavailable(data, query):
            return 500, "internal server error"
        route = ROUTES.get(listener, ALL_ROUTES).get(path)
        if not route:
            return 404, "not found"
        if route[0] != self.command:
            return 405, "method not allowed"
        return route[1](st, data, query)

    def control(self, st, target, body):
        path = target.partition("?")[0]
        if (self.command, path) == ("GET", "/health"):
            return self.send(200, b"ok", "text/plain")
        if (self.command, path) == ("POST", "/reset"):
            st.reset()
            return self.reply(200, {})
        if (self.command, path) == ("GET", "/requests"):
            with st.lock:
                records = list(st.records)
            return self.reply(200, records)
        if (self.command, path) == ("POST", "/script"):
            try:
                answers = json.loads(body)
            except ValueError:
                answers = None
            if not isinstance(answers, list) or not all(isinstance(a, dict) for a in answers):
                return self.reply(400, "expected a JSON array of answer objects")
            with st.lock:
                st.queue.extend(answers)
            return self.reply(200, {})
        self.reply(404, "not found")

    def scripted(self, a):
        if a.get("delay"):
            time.sleep(float(a["delay"]))
        if "raw" in a:
            self.wfile.write(a["raw"].encode("utf-8"))
            self.close_connection = True
            return
        if "body_b64" in a:
            body = base64.b64decode(a["body_b64"])
        else:
            body = a.get("body", "").encode("utf-8")
        stream = int(a.get("stream_bytes", 0))
        self.send(int(a.get("status", 200)), body, a.get("content_type", "application/json"),
                  a.get("headers", {}), stream, float(a.get("trickle", 0)), a.get("reset_after"))

    def reset_connection(self):
        """Drops the connection with a TCP reset, without a TLS goodbye."""
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def reply(self, status, payload):
        if isinstance(payload, str):
            self.send(status, payload.encode("utf-8"), "text/plain; charset=utf-8")
        else:
            self.send(status, json.dumps(payload).encode("utf-8"), "application/json")

    def send(self, status, body, ctype, headers={}, stream=0, trickle=0, reset_after=None):
        """Sends an answer; `stream` bytes of 'x' follow `body` if given.

        With `trickle`, the body goes out one byte at a time that many seconds
        apart; with `reset_after`, only that many body bytes go out before
        the connection is reset."""
        self.send_response(status)
        own = {k.lower() for k in headers}
        for k, v in headers.items():
            self.send_header(k, str(v))
        bodiless = status in (204, 304)
        length = len(body) + stream
        if not bodiless:
            if length and "content-type" not in own:
                self.send_header("Content-Type", ctype)
            if "content-length" not in own:
                self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        if bodiless or self.command == "HEAD":
            return
        if reset_after is not None:
            self.wfile.write(body[:int(reset_after)])
            return self.reset_connection()
        if trickle:
            for i in range(len(body)):
                time.sleep(trickle)
                self.wfile.write(body[i:i + 1])
            return
        self.wfile.write(body)
        chunk = b"x" * CHUNK
        while stream > 0:
            self.wfile.write(chunk[:stream])
            stream -= CHUNK


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, name, port, state, tls=None):
        self.name, self.state, self.tls = name, state, tls
        super().__init__(("127.0.0.1", port), Handler)

    def get_request(self):
        sock, addr = super().get_request()
        if self.tls:
            # The handshake runs later in the handler thread, so a slow or
            # refusing client never holds up the listener.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        # Clients hanging up early, or refusing the certificate, are normal.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            traceback.print_exc()


class SilentListener:
    """Lets clients connect (the kernel completes the TCP handshake for the
    backlog) and never accepts, reads or answers."""

    def __init__(self, port):
        self.sock = socket.create_server(("127.0.0.1", port), backlog=64)

    def serve_forever(self):
        threading.Event().wait()


def tls_context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cert", help="certificate (PEM) of the account and aaa listeners")
    p.add_argument("--key", help="private key (PEM) for --cert")
    p.add_argument("--untrusted-cert", help="certificate (PEM) of the untrusted listener")
    p.add_argument("--untrusted-key", help="private key (PEM) for --untrusted-cert")
    p.add_argument("--account-port", type=int, default=18443)
    p.add_argument("--aaa-port", type=int, default=18444)
    p.add_argument("--untrusted-port", type=int, default=18445)
    p.add_argument("--plain-port", type=int, default=18080)
    p.add_argument("--control-port", type=int, default=18090)
    p.add_argument("--mailbox", help="file that receives a line '<email> <passcode>' per pass code sent")
    p.add_argument("--tls-listener", nargs=4, action="append", default=[],
                   metavar=("NAME", "PORT", "CERT", "KEY"),
                   help="one more HTTPS listener that mirrors the service (may be repeated)")
    p.add_argument("--silent-port", type=int, help="port of a listener that never answers")
    args = p.parse_args()

    state = State(args.mailbox)
    servers = [Server("plain", args.plain_port, state), Server("control", args.control_port, state)]
    if args.cert:
        trusted = tls_context(args.cert, args.key)
        servers += [Server("account", args.account_port, state, trusted),
                    Server("aaa", args.aaa_port, state, trusted)]
    if args.untrusted_cert:
        servers.append(Server("untrusted", args.untrusted_port, state,
                              tls_context(args.untrusted_cert, args.untrusted_key)))
    for name, port, cert, key in args.tls_listener:
        servers.append(Server(name, int(port), state, tls_context(cert, key)))
    if args.silent_port:
        servers.append(SilentListener(args.silent_port))
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    try:
        for t in threads:
            t.join()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
