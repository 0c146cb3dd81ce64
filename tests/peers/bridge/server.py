"""The bridge service stand-in for the wallet's tests: HTTPS on 127.0.0.1, Python 3 standard library.

It serves POST "/native-vault/{rail path}" as the bridge does: it checks the delivery request (the
content type exactly "application/json", no header a wallet has no business sending, at most 8,192
bytes, compact JSON with keys in byte order, "broadcast" true, "target_asset" on the Cosmos rails
only, and pay_tx, owner and authorization consistent with the binding they carry); a request that
fails answers 400 {"error": why}. A request that passes is answered with the delivered reply that
delivery.py builds for the swap the request names.

Start: one JSON line on standard input, {"cert": PEM, "key": PEM}, optionally with "host" and "port" to
listen on (by default 127.0.0.1 and a free port); the stand-in answers one line {"port": N} on
standard output and runs until its input closes.

Per test, through POST "/_test/..." (a JSON object body; answers {"ok": true}):
  reset                 forget every setting and the request log
  reply   {status, body, headers}   answer the next delivery requests with this status and raw body
                        (or body_hex: its bytes in hexadecimal, for bytes that are not UTF-8;
                        headers: an object of extra reply headers, e.g. a "Location")
  status  {status}      the built reply, under this HTTP status
  change  {name}        the built reply changed by delivery.py's named change
  delay   {ms}          wait this long before answering
  hold                  keep delivery requests unanswered until "release"
  release {index}       answer the held request of this log index, or every held request
  pad     {size}        (null: no padding) pad the built reply to exactly `size` bytes with an ignored member whose
                        characters the wallet must escape (quotation marks, backslashes, line breaks)
GET "/_test/log" answers the delivery requests so far: [{path, headers, body, status, error, held}].
"""

import json
import os
import ssl
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import delivery  # noqa: E402  (the one builder of bridge replies)

PREFIX = "/native-vault"
MAX_BODY = 8192
# What an HTTP client sends of its own accord; the wallet adds only the content type.
CLIENT_HEADERS = {"host", "accept", "content-length", "content-type", "user-agent", "connection"}
REQUEST_KEYS = {"authorization", "broadcast", "eth_owner", "min_output_base", "pay_tx", "recipient"}
PAD_PATTERN = "\"\\\n"


class State:
    def __init__(self):
        self.lock = threading.Condition()
        self.reset()

    def reset(self):
        self.reply = None      # (status, body, headers)
        self.status = 200
        self.change = None
        self.delay_ms = 0
        self.held = False
        self.pad = None
        self.log = []


STATE = State()


def rail_for_path(path):
    for rail, (endpoint, _kind) in delivery.RAILS.items():
        if path == PREFIX + endpoint:
            return rail
    return None


def check_request(handler, path, raw):
    """The record the request names, or raises ValueError with the reason."""
    rail_of_path = rail_for_path(path)
    if rail_of_path is None:
        raise ValueError("unknown endpoint")
    content_type = [v for k, v in handler.headers.items() if k.lower() == "content-type"]
    if content_type != ["application/json"]:
        raise ValueError("content type must be exactly application/json")
    for name in handler.headers.keys():
        if name.lower() not in CLIENT_HEADERS:
            raise ValueError("unexpected header " + name)
    if len(raw) > MAX_BODY:
        raise ValueError("request exceeds 8192 bytes")
    text = raw.decode("utf-8")
    body = json.loads(text)
    if not isinstance(body, dict):
        raise ValueError("request is not an object")
    if json.dumps(body, separators=(",", ":"), sort_keys=True, ensure_ascii=False) != text:
        raise ValueError("request is not compact canonical JSON")
    cosmos = rail_of_path in delivery.COSMOS_RAILS
    expected_keys = REQUEST_KEYS | ({"target_asset"} if cosmos else set())
    if set(body.keys()) != expected_keys:
        raise ValueError("request keys differ: " + ",".join(sorted(body.keys())))
    if body["broadcast"] is not True:
        raise ValueError("broadcast must be true")
    authorization = body["authorization"]
    if not isinstance(authorization, dict) or not isinstance(authorization.get("binding"), dict):
        raise ValueError("authorization is not an object with a binding")
    binding = authorization["binding"]
    if sorted(binding.keys()) != sorted(delivery.BINDING_KEYS) or not all(isinstance(v, str) for v in binding.values()):
        raise ValueError("binding is not fourteen texts")
    if binding["rail"] != rail_of_path:
        raise ValueError("rail does not match the endpoint")
    record = delivery.make_record(binding, body["pay_tx"])
    if authorization != record["authorization"]:
        raise ValueError("authorization does not match its binding and payment")
    if body["eth_owner"] != binding["owner"] or body["recipient"] != binding["recipient"] \
            or body["min_output_base"] != binding["min_output_base"]:
        raise ValueError("request does not repeat its binding")
    if cosmos and body["target_asset"] != binding["target_asset"]:
        raise ValueError("target_asset does not repeat its binding")
    return record


def padded(reply, size):
    reply = dict(reply)
    reply["padding"] = ""
    need = size - len(delivery.reply_text(reply).encode("utf-8"))
    if need < 0:
        raise ValueError("reply is already larger than the padding size")
    # Each pattern character is written as two bytes (an escape), an "x" as one.
    count = need // 2
    reply["padding"] = (PAD_PATTERN * (count // len(PAD_PATTERN) + 1))[:count] + ("x" if need % 2 else "")
    text = delivery.reply_text(reply)
    if len(text.encode("utf-8")) != size:
        raise ValueError("padding missed its size")
    return text


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_args):
        pass

    def answer(self, status, body, headers=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if not any(k.lower() == "content-type" for k in (headers or {})):
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        if self.path == "/_test/log":
            with STATE.lock:
                self.answer(200, json.dumps(STATE.log))
            return
        self.answer(404, '{"error":"not found"}')

    def do_POST(self):
        raw = self.read_body()
        if self.path.startswith("/_test/"):
            self.control(self.path[len("/_test/"):], json.loads(raw.decode("utf-8") or "{}"))
            return
        entry = {"path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                 "body": raw.decode("utf-8", "replace"), "status": None, "error": None, "held": False,
                 "released": False}
        with STATE.lock:
            STATE.log.append(entry)
            reply, status, change, delay_ms, pad = STATE.reply, STATE.status, STATE.change, STATE.delay_ms, STATE.pad
        try:
            record = check_request(self, self.path, raw)
        except (ValueError, KeyError, TypeError, UnicodeDecodeError) as why:
            with STATE.lock:
                entry["status"] = 400
                entry["error"] = str(why)
            self.answer(400, json.dumps({"error": str(why)}))
            return
        headers = None
        if reply is not None:
            status, body, headers = reply
        elif change is not None:
            body = delivery.reply_text(delivery.change_reply(record, change)[0])
        elif pad is not None:
            body = padded(delivery.build_reply(record), pad)
        else:
            body = delivery.reply_text(delivery.build_reply(record))
        with STATE.lock:
            if STATE.held:
                entry["held"] = True
                entry["released"] = False
                STATE.lock.notify_all()
                STATE.lock.wait_for(lambda: not STATE.held or entry["released"])
        if delay_ms:
            time.sleep(delay_ms / 1000.0)
        with STATE.lock:
            entry["status"] = status
        try:
            self.answer(status, body, headers)
        except OSError:
            pass  # the client gave up waiting

    def control(self, command, args):
        with STATE.lock:
            if command == "reset":
                STATE.held = False
                STATE.lock.notify_all()
                STATE.reset()
            elif command == "reply":
                body = bytes.fromhex(args["body_hex"]) if "body_hex" in args else args.get("body", "")
                STATE.reply = (int(args["status"]), body, args.get("headers") or {})
            elif command == "status":
                STATE.status = int(args["status"])
            elif command == "change":
                STATE.change = args["name"]
            elif command == "delay":
                STATE.delay_ms = int(args["ms"])
            elif command == "hold":
                STATE.held = True
            elif command == "release":
                if args.get("index") is None:
                    STATE.held = False
                else:
                    STATE.log[int(args["index"])]["released"] = True
                STATE.lock.notify_all()
            elif command == "pad":
                STATE.pad = None if args.get("size") is None else int(args["size"])
            else:
                self.answer(404, json.dumps({"error": "unknown control " + command}))
                return
        self.answer(200, '{"ok":true}')


def main():
    setup = json.loads(sys.stdin.readline())
    with tempfile.TemporaryDirectory() as tmp:
        cert = os.path.join(tmp, "cert.pem")
        key = os.path.join(tmp, "key.pem")
        with open(cert, "w") as f:
            f.write(setup["cert"])
        with open(key, "w") as f:
            f.write(setup["key"])
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    server = ThreadingHTTPServer((setup.get("host", "127.0.0.1"), int(setup.get("port", 0))), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write(json.dumps({"port": server.server_address[1]}) + "\n")
    sys.stdout.flush()
    # Runs until the test process closes our input (also when it dies).
    while sys.stdin.readline():
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
