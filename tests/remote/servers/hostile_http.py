"""A scripted WebDAV server that misbehaves on purpose, for the tests. Listens on 127.0.0.1 at a free
port (with TLS when given a certificate and key), prints "PORT <n>", and serves until killed.

usage: hostile_http.py MODE [CERT KEY]
  outside       hrefs outside the listed folder, the folder itself as an absolute URL, "..", an
                encoded "/" inside a name, absolute hrefs on another host, scheme or port, and one
                good file and one good folder
  huge          a 100 MiB multistatus answer
  entities      a document that declares nested entities (an expansion bomb) and uses them
  redirect_http every request is redirected to the same path over plain http
  redirect_away every request is redirected to another port; the answer there names the
                Authorization header it got ("auth-sent" or "auth-absent")
  silent        accepts connections and never answers
  auth_echo     the listing names the Authorization header it got, base64 part hex-encoded
  stall         a GET sends 64 KiB of its body, then nothing more; a PUT is never read
  ranges        /dir/big is 32 MiB served by byte ranges (byte i: (i % 2^20 % 251 + i / 2^20) % 256);
                /dir/missing is answered 404 with a short page; /dir/count answers "<GETs of big>
                <bytes sent of big> <connections>" since it was last asked
"""
import http.server
import socket
import socketserver
import ssl
import sys
import threading
import time

MODE = sys.argv[1]
CERT = sys.argv[2] if len(sys.argv) > 3 else None
KEY = sys.argv[3] if len(sys.argv) > 3 else None


def multistatus(responses):
    body = ['<?xml version="1.0" encoding="utf-8"?>', '<D:multistatus xmlns:D="DAV:">']
    for href, is_dir in responses:
        kind = "<D:collection/>" if is_dir else ""
        body.append(
            "<D:response><D:href>%s</D:href><D:propstat><D:prop>"
            "<D:getcontentlength>3</D:getcontentlength>"
            "<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified>"
            "<D:resourcetype>%s</D:resourcetype></D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (href, kind))
    body.append("</D:multistatus>")
    return "\n".join(body).encode("utf-8")


ENTITY_BOMB = b"""<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
 <!ENTITY ext SYSTEM "file:///etc/passwd">
]>
<D:multistatus xmlns:D="DAV:">
<D:response><D:href>/dir/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>
<D:response><D:href>/dir/bomb&lol9;</D:href><D:propstat><D:prop><D:displayname>&lol9;&ext;</D:displayname></D:prop></D:propstat></D:response>
<D:response><D:href>/dir/plain&amp;simple</D:href><D:propstat><D:prop><D:getcontentlength>3</D:getcontentlength></D:prop></D:propstat></D:response>
</D:multistatus>"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, code, data=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def setup(self):
        super().setup()
        with COUNT_LOCK:
            COUNTS[2] += 1

    def do_PROPFIND(self):
        self.body()
        port = self.server.server_address[1]
        if MODE == "ranges" and self.path == "/dir/missing":
            self.answer(404, b"<html><body>Not Found</body></html>\n" * 100, [("Content-Type", "text/html")])
        elif MODE == "outside":
            responses = [
                ("http://127.0.0.1:%d/dir/" % port, True),
                ("/dir", True),
                ("/", True),
                ("/other/x", False),
                ("/dir/sub/deep", False),
                ("/dir/../etc/passwd", False),
                ("/dir/a%2Fb", False),
                ("/dir/..", True),
                ("/dir/%2E%2E", True),
                ("", False),
                ("/dir/good.txt", False),
                ("http://127.0.0.1:%d/dir/Folder%%20One/" % port, True),
                ("http://other.invalid/dir/foreign.txt", False),
                ("https://127.0.0.1:%d/dir/scheme.txt" % port, False),
                ("http://127.0.0.1:%d/dir/port.txt" % (port + 1), False),
            ]
            self.answer(207, multistatus(responses), [("Content-Type", "application/xml")])
        elif MODE == "huge":
            size = 100 << 20
            self.send_response(207)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"<!-- padding -->" * 4096
            sent = 0
            try:
                while sent < size:
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass
        elif MODE == "entities":
            self.answer(207, ENTITY_BOMB, [("Content-Type", "application/xml")])
        elif MODE == "redirect_http":
            self.answer(302, b"", [("Location", "http://127.0.0.1:%d%s" % (port, self.path))])
        elif MODE == "redirect_away":
            self.answer(302, b"", [("Location", "http://127.0.0.1:%d%s" % (AWAY_PORT, self.path))])
        elif MODE in ("stall", "ranges"):
            self.answer(207, multistatus([("/dir/", True), ("/dir/big", False)]), [("Content-Type", "application/xml")])
        elif MODE == "auth_echo":
            auth = self.headers.get("Authorization") or "none"
            name = auth.encode("utf-8").hex()
            self.answer(207, multistatus([("/dir/", True), ("/dir/" + name, False)]), [("Content-Type", "application/xml")])
        else:
            self.answer(500)

    def do_PUT(self):
        if MODE == "stall":
            time.sleep(3600)
        self.answer(500)

    def do_GET(self):
        if MODE == "stall":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            self.wfile.write(b"s" * 65536)
            self.wfile.flush()
            time.sleep(3600)
            return
        if MODE == "ranges":
            self.ranged()
            return
        if MODE == "redirect_http":
            self.answer(302, b"", [("Location", "http://127.0.0.1:%d%s" % (self.server.server_address[1], self.path))])
        else:
            self.answer(404)

    def ranged(self):
        if self.path == "/dir/count":
            with COUNT_LOCK:
                data = ("%d %d %d" % (COUNTS[0], COUNTS[1], COUNTS[2])).encode()
                COUNTS[0] = COUNTS[1] = COUNTS[2] = 0
        elif self.path == "/dir/big":
            data = ranged_file()
        else:
            self.answer(404)
            return
        first, last = 0, len(data) - 1
        wanted = self.headers.get("Range") or ""
        if wanted.startswith("bytes="):
            start, _, end = wanted[6:].partition("-")
            first = int(start)
            last = min(int(end), last) if end else last
        if first >= len(data):
            self.answer(416)
            return
        part = data[first:last + 1]
        if self.path == "/dir/big":
            with COUNT_LOCK:
                COUNTS[0] += 1
                COUNTS[1] += len(part)
        self.answer(206, part, [("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))])


COUNTS = [0, 0, 0]
COUNT_LOCK = threading.Lock()
RANGED_FILE = []


def ranged_file():
    with COUNT_LOCK:
        if not RANGED_FILE:
            block = bytes(j % 251 for j in range(1 << 20))
            RANGED_FILE.append(b"".join(block.translate(bytes((b + k) % 256 for b in range(256))) for k in range(32)))
        return RANGED_FILE[0]


class AwayHandler(Handler):
    def do_PROPFIND(self):
        self.body()
        name = "auth-sent" if self.headers.get("Authorization") else "auth-absent"
        self.answer(207, multistatus([("/dir/", True), ("/dir/" + name, False)]), [("Content-Type", "application/xml")])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


AWAY_PORT = 0


def main():
    global AWAY_PORT
    if MODE == "silent":
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        print("PORT %d" % listener.getsockname()[1], flush=True)
        held = []
        while True:
            conn, _ = listener.accept()
            held.append(conn)
    if MODE == "redirect_away":
        away = Server(("127.0.0.1", 0), AwayHandler)
        AWAY_PORT = away.server_address[1]
        threading.Thread(target=away.serve_forever, daemon=True).start()
    server = Server(("127.0.0.1", 0), Handler)
    if CERT:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERT, KEY)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
