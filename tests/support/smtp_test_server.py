#!/usr/bin/python3
"""SMTP server for the mailer's tests, on 127.0.0.1 and a free port.

Prints "PORT n" once it listens and runs until its standard input closes. Every message it
accepts is parsed with the email package and stored in --out as msg-N/: "envelope.txt" (MAIL FROM and RCPT TO lines), "message.eml" (the raw bytes), "headers.txt"
(each header decoded, "Name: value" a line), "body.txt" (the text body decoded),
"attachments.txt" (name, type and transfer encoding a line, tab-separated) and each
attachment's decoded bytes under its file name.
"""
import argparse
import asyncio
import email
import email.policy
import logging
import os
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--cert", help="server certificate (PEM) for STARTTLS or implicit TLS")
    p.add_argument("--key", help="its private key (PEM)")
    p.add_argument("--implicit-tls", action="store_true", help="TLS from the first byte")
    p.add_argument("--login", help="USER:PASSWORD required to send")
    p.add_argument("--size-limit", type=int, default=33554432)
    p.add_argument("--drop-in-data", action="store_true",
                   help="close the connection instead of answering the message")
    return p.parse_args()


class Handler:
    def __init__(self, out, drop):
        self.out = out
        self.drop = drop
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        if self.drop:
            server.transport.close()
            return "421 closing"
        self.count += 1
        folder = os.path.join(self.out, "msg-%d" % self.count)
        os.makedirs(folder)
        raw = envelope.original_content or envelope.content
        with open(os.path.join(folder, "message.eml"), "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = None
        attachments = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            name = part.get_filename()
            if name:
                with open(os.path.join(folder, os.path.basename(name)), "wb") as f:
                    f.write(part.get_payload(decode=True))
                attachments.append("%s\t%s\t%s\n" % (
                    name, part.get_content_type(), part.get("Content-Transfer-Encoding", "")))
            elif body is None and part.get_content_type() == "text/plain":
                body = part.get_content()
        with open(os.path.join(folder, "headers.txt"), "w", encoding="utf-8") as f:
            for k, v in msg.items():
                f.write("%s: %s\n" % (k, " ".join(str(v).split())))
        with open(os.path.join(folder, "body.txt"), "w", encoding="utf-8", newline="") as f:
            f.write(body or "")
        with open(os.path.join(folder, "attachments.txt"), "w", encoding="utf-8") as f:
            f.writelines(attachments)
        with open(os.path.join(folder, "envelope.txt"), "w", encoding="utf-8") as f:
            f.write("MAIL FROM: %s\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("RCPT TO: %s\n" % r)
        return "250 OK"


def main():
    args = parse_args()
    # Refused handshakes and logins are what the tests ask for: no tracebacks on the output.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore")
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    user, _, password = (args.login or "").partition(":")

    def authenticator(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and data.login.decode() == user \
            and data.password.decode() == password
        return AuthResult(success=ok, handled=False)

    handler = Handler(args.out, args.drop_in_data)

    def factory():
        kwargs = dict(data_size_limit=args.size_limit, hostname="kelnfe-test-smtp")
        if context and not args.implicit_tls:
            kwargs["tls_context"] = context
        if args.login:
            kwargs.update(authenticator=authenticator, auth_required=True,
                          auth_require_tls=not args.implicit_tls)
        return SMTP(handler, **kwargs)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0,
        ssl=context if args.implicit_tls else None))
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)

    def watch_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
