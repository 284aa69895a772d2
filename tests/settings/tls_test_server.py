#!/usr/bin/env python3
"""HTTPS test server for the update client, on 127.0.0.1 only.

Usage: tls_test_server.py <folder>
The folder holds server.pem/server.key (for updates.test, signed by the test CA),
wrong.pem/wrong.key (signed by the test CA for another name) and untrusted.pem/untrusted.key
(self-signed for updates.test). Four listeners start on free ports: normal, wrong name,
untrusted and stalling (every request is read and never answered). Their ports go to stdout
as one line; every request the normal listener reads is appended to <folder>/requests.jsonl.
The server ends when its standard input closes.
"""

import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
LOG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        record = {
            "port": self.server.server_address[1],
            "requestline": self.requestline,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_hex": body.hex(),
        }
        with LOG_LOCK, open(os.path.join(FOLDER, "requests.jsonl"), "a") as log:
            log.write(json.dumps(record) + "\n")
        if self.server.stall or self.path == "/v1/stall.php":
            time.sleep(3600)
            return
        path = self.path
        if path in ("/v1/version_check.php", "/v1/ok.php"):
            self.reply(200, b'{"release_id":"1.0.12-Linux"}')
        elif path == "/v1/size8192.php":
            self.reply(200, b"x" * 8192)
        elif path == "/v1/size8193.php":
            self.reply(200, b"x" * 8193)
        elif path == "/v1/error500.php":
            self.reply(500, b'{"error":"internal"}')
        elif path == "/v1/empty.php":
            self.reply(200, b"")
        elif path == "/v1/redirect.php":
            self.reply(302, b"", [("Location", "https://updates.test/v1/ok.php")])
        elif path == "/v1/trickle.php":
            # Always some byte within the idle time, never the end.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(1000):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.2)
        else:
            self.reply(404, b"{}")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, cert, key, stall=False):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(FOLDER, cert), os.path.join(FOLDER, key))
        self.stall = stall

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake happens in the request's own thread, at its first read.
        return self.context.wrap_socket(sock, server_side=True,
                                        do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # refused handshakes are what several tests are about


def main():
    servers = [Server("server.pem", "server.key"), Server("wrong.pem", "wrong.key"),
               Server("untrusted.pem", "untrusted.key"),
               Server("server.pem", "server.key", stall=True)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(" ".join(str(s.server_address[1]) for s in servers), flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
