#!/usr/bin/python3
"""An https server on 127.0.0.1 for the update tests.

It answers GET requests from a routes file (JSON, read again for every
request): path -> {"status", "body" or "file", "headers", "no_length",
"chunk", "delay" in seconds after each chunk, "silent": read the request
and never answer}. A path without a route answers 404. Every requested
path is appended to the request log. Prints "PORT <n>" once it listens and stops
when its standard input closes.
"""

import argparse
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    class Handler(BaseHTTPRequestHandler):
        # One answer per connection, so a body without a length ends with it.
        protocol_version = "HTTP/1.0"

        def log_message(self, *_):
            pass

        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")
            with open(args.routes, encoding="utf-8") as routes_file:
                route = json.load(routes_file).get(self.path)
            if route is not None and route.get("silent"):
                threading.Event().wait()
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "file" in route:
                with open(route["file"], "rb") as body_file:
                    body = body_file.read()
            else:
                body = route.get("body", "").encode()
            status = route.get("status", 200)
            self.send_response(status)
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if status != 204 and not route.get("no_length"):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            chunk = route.get("chunk", 16384)
            for at in range(0, len(body), chunk):
                self.wfile.write(body[at:at + chunk])
                self.wfile.flush()
                time.sleep(route.get("delay", 0))

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
