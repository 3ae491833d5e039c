#!/usr/bin/python3
"""A test SMTP server on 127.0.0.1 for the mail transport tests.

Listens on a free port and prints "PORT <n>" once it accepts connections.
Every accepted message is written to the output folder as <n>.json: the
envelope, whether the connection was encrypted, the login used, and the
message as Python's e-mail parser reads it (headers, parts with their decoded
file names, the defects found in them and the SHA-256 of their content).
Every command the server acts on is appended to events.log. Ends when its
standard input closes.

The answer to the end of a message's data can be held back: --data-delay
waits that many seconds before it, --data-silent stores the message and then
never answers (the connection stays open), and --first-data-reply answers
the first message with that reply instead of accepting it (later ones are
accepted). --silent-at COMMAND never answers that command (EHLO, STARTTLS,
AUTH, MAIL, RCPT or DATA, the command that opens the data) and logs
"silent at COMMAND".

Where the server falls silent it also writes "silent <t>" to stamps.log, and
"closed <t>" when a connection ends, with t the server's monotonic clock in
seconds: how long a client waited on the silent server before it gave up, as
the server saw it.
"""

import argparse
import asyncio
import email
import email.policy
import hashlib
import json
import os
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def part_defects(part):
    # What the parser found wrong in the part: its own defects and those of
    # each of its headers (a parameter whose bytes are no text, say), as
    # "Header-Name: Defect".
    found = [type(d).__name__ for d in part.defects]
    for name, value in part.items():
        found += [f"{name}: {type(d).__name__}" for d in getattr(value, "defects", ())]
    return found


def stamp(out, text):
    with open(os.path.join(out, "stamps.log"), "a") as log:
        log.write(f"{text} {time.monotonic():.6f}\n")


class StampedSMTP(SMTP):
    # An SMTP session that stamps the end of its connection.
    def connection_lost(self, error):
        stamp(self.event_handler.args.out, "closed")
        super().connection_lost(error)


class Recorder:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.refused_first = False

    def event(self, text):
        with open(os.path.join(self.args.out, "events.log"), "a") as log:
            log.write(text + "\n")

    @staticmethod
    def encrypted(server):
        return server.transport.get_extra_info("sslcontext") is not None or server._tls_protocol is not None

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else ""
        password = auth_data.password.decode() if isinstance(auth_data, LoginPassword) else ""
        self.event(f"AUTH {mechanism} {login} encrypted={self.encrypted(server)}")
        ok = login == self.args.user and password == self.args.password
        if ok:
            session.test_login = login
        return AuthResult(success=ok, handled=False)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.event(f"MAIL {address} encrypted={self.encrypted(server)}")
        if self.args.mail_reply:
            return self.args.mail_reply
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.event(f"RCPT {address}")
        if self.args.rcpt_reply:
            return self.args.rcpt_reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.data_delay:
            await asyncio.sleep(self.args.data_delay)
        if self.args.first_data_reply and not self.refused_first:
            self.refused_first = True
            self.event("DATA refused")
            return self.args.first_data_reply
        self.count += 1
        raw = envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        parts = []
        for part in message.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            entry = {
                "content_type": part.get_content_type(),
                "disposition": part.get_content_disposition(),
                "filename": part.get_filename(),
                "sha256": hashlib.sha256(payload).hexdigest(),
                "transfer_encoding": part.get("Content-Transfer-Encoding"),
                "defects": part_defects(part),
            }
            if part.get_content_maintype() == "text":
                entry["text"] = part.get_content().replace("\r\n", "\n")
            parts.append(entry)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "encrypted": self.encrypted(server),
            "login": getattr(session, "test_login", None),
            "headers": [[name, str(value)] for name, value in message.items()],
            "content_type": message.get_content_type(),
            "defects": [str(d) for d in message.defects],
            "longest_line": max(len(line) for line in raw.split(b"\r\n")),
            "bare_line_feeds": raw.replace(b"\r\n", b"").count(b"\n"),
            "parts": parts,
        }
        with open(os.path.join(self.args.out, f"{self.count}.json"), "w") as out:
            json.dump(record, out)
        if self.args.data_silent:
            self.event("DATA unanswered")
            stamp(self.args.out, "silent")
            await asyncio.Event().wait()
        self.event("DATA")
        return "250 Message accepted for delivery"


def silent_at(command):
    # The server class that never answers `command`.
    async def never(self, arg):
        self.event_handler.event(f"silent at {command}")
        stamp(self.event_handler.args.out, "silent")
        await asyncio.Event().wait()

    return type("SilentSMTP", (StampedSMTP,), {f"smtp_{command}": never})


def silent(out):
    # Accepts each connection and never answers.
    async def serve(reader, writer):
        stamp(out, "silent")
        await reader.read()
        stamp(out, "closed")
        writer.close()

    return serve


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "tls", "silent"], required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="werkstatt")
    parser.add_argument("--password", default="geheim")
    parser.add_argument("--no-auth", action="store_true")
    parser.add_argument("--rcpt-reply")
    parser.add_argument("--mail-reply")
    parser.add_argument("--data-delay", type=float, default=0)
    parser.add_argument("--data-silent", action="store_true")
    parser.add_argument("--first-data-reply")
    parser.add_argument("--silent-at", choices=["EHLO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA"])
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    loop = asyncio.get_running_loop()
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    if args.mode == "silent":
        server = await asyncio.start_server(silent(args.out), "127.0.0.1", 0)
    else:
        recorder = Recorder(args)

        def protocol():
            options = dict(
                hostname="mail.test",
                enable_SMTPUTF8=True,
                auth_required=not args.no_auth,
                authenticator=None if args.no_auth else recorder.authenticate,
            )
            if args.no_auth:
                options["auth_exclude_mechanism"] = ["PLAIN", "LOGIN"]
            if args.mode == "starttls":
                options.update(tls_context=context, require_starttls=True)
            if args.mode == "tls":
                options.update(auth_require_tls=False)
            server_class = silent_at(args.silent_at) if args.silent_at else StampedSMTP
            return server_class(recorder, **options)

        server = await loop.create_server(
            protocol, "127.0.0.1", 0, ssl=context if args.mode == "tls" else None)

    port = server.sockets[0].getsockname()[1]
    print(f"PORT {port}", flush=True)
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
