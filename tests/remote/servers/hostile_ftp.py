"""A scripted FTP server that misbehaves on purpose, for the tests. Listens on 127.0.0.1 at a free
port, prints "PORT <n>", and serves each connection on a thread of its own until killed.

usage: hostile_ftp.py MODE
  names         a listing with the names "..", "../x", "a/b", "", "a<CR>b", "." and "ok.txt"
  names_in_folder  the root lists the one folder "d", any other folder the listing of "names"
  pasv_elsewhere  PASV replies name another host (10.255.255.1); the data port listens on 127.0.0.1
  split         every reply is sent one byte per packet, multi-line replies included
  silent        accepts connections and never sends a byte
  silent_list   logs in, then never answers a LIST
  silent_relist answers the first LIST of the server (the ok.txt listing), then never answers one
  no_final      a RETR sends its data slowly and never its final reply; the next connection is normal
  stall         a RETR sends 512 KiB, then nothing more; a STOR reads 512 KiB, then no more (the data
                connection stays open)
  endless_reply the greeting is a multi-line reply that never ends
  endless_list  a LIST answer that never ends
  type_check    refuses every transfer unless TYPE I came first; RETR sends bytes 0-255 and CR LF pairs
  size_mdtm     FEAT names SIZE and MDTM (no MLST): /ok.txt has 7 bytes of 2024-01-02 03:04:05; a
                LIST names only the folder "sub"
"""
import socket
import sys
import threading
import time

MODE = sys.argv[1]
BINARY = bytes(range(256)) + b"\r\n\r\n\n\r" * 64


def listing_lines():
    lines = [
        "drwxr-xr-x 2 u g 4096 Jan 01 12:00 .",
        "drwxr-xr-x 2 u g 4096 Jan 01 12:00 ..",
        "-rw-r--r-- 1 u g 5 Jan 01 12:00 ../x",
        "-rw-r--r-- 1 u g 5 Jan 01 12:00 a/b",
        "-rw-r--r-- 1 u g 5 Jan 01 12:00  ",
        "-rw-r--r-- 1 u g 5 Jan 01 12:00 a\rb",
        "-rw-r--r-- 1 u g 7 Jan 01 12:00 ok.txt",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


class Session:
    connections = 0
    lists = 0
    lock = threading.Lock()

    def __init__(self, conn):
        self.conn = conn
        self.file = conn.makefile("rb")
        self.data_listener = None
        self.binary = False
        with Session.lock:
            Session.connections += 1
            self.number = Session.connections

    def send(self, text):
        data = text.encode("utf-8")
        if MODE == "split":
            for i in range(len(data)):
                self.conn.sendall(data[i:i + 1])
                time.sleep(0.001)
        else:
            self.conn.sendall(data)

    def accept_data(self):
        self.data_listener.settimeout(10)
        data, _ = self.data_listener.accept()
        self.data_listener.close()
        self.data_listener = None
        return data

    def run(self):
        if MODE == "silent":
            time.sleep(3600)
            return
        if MODE == "endless_reply":
            self.conn.sendall(b"220-welcome\r\n")
            try:
                while True:
                    self.conn.sendall(b"220-more and more text of the greeting\r\n" * 64)
            except OSError:
                return
        if MODE == "split":
            self.send("220-Hello\r\n220-this greeting\r\n220 has three lines\r\n")
        else:
            self.send("220 hostile server\r\n")
        while True:
            line = self.file.readline()
            if not line:
                return
            line = line.decode("utf-8", "replace").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.send("331 password please\r\n")
            elif verb == "PASS":
                self.send("230 logged in\r\n")
            elif verb == "TYPE":
                self.binary = arg == "I"
                self.send("200 type set\r\n")
            elif verb == "PASV":
                self.data_listener = socket.socket()
                self.data_listener.bind(("127.0.0.1", 0))
                self.data_listener.listen(1)
                port = self.data_listener.getsockname()[1]
                host = "10,255,255,1" if MODE == "pasv_elsewhere" else "127,0,0,1"
                self.send("227 Entering Passive Mode (%s,%d,%d)\r\n" % (host, port // 256, port % 256))
            elif verb == "LIST":
                with Session.lock:
                    Session.lists += 1
                    later_list = Session.lists > 1
                if MODE == "silent_list" or (MODE == "silent_relist" and later_list):
                    time.sleep(3600)
                    return
                data = self.accept_data()
                self.send("150 here it comes\r\n")
                if MODE == "endless_list":
                    try:
                        while True:
                            data.sendall(b"-rw-r--r-- 1 u g 5 Jan 01 12:00 endless\r\n" * 1024)
                    except OSError:
                        data.close()
                        self.send("426 aborted\r\n")
                        continue
                if MODE == "names" or (MODE == "names_in_folder" and arg not in ("", "/")):
                    data.sendall(listing_lines())
                elif MODE == "names_in_folder":
                    data.sendall(b"drwxr-xr-x 2 u g 4096 Jan 01 12:00 d\r\n")
                elif MODE == "size_mdtm":
                    data.sendall(b"drwxr-xr-x 2 u g 4096 Jan 01 12:00 sub\r\n")
                else:
                    data.sendall(b"-rw-r--r-- 1 u g 7 Jan 01 12:00 ok.txt\r\n")
                data.close()
                self.send("226 done\r\n")
            elif verb == "RETR":
                if MODE == "type_check" and not self.binary:
                    self.send("550 binary transfers only\r\n")
                    continue
                data = self.accept_data()
                self.send("150 sending\r\n")
                if MODE == "no_final" and self.number == 1:
                    try:
                        for _ in range(1000):
                            data.sendall(b"x" * 1024)
                            time.sleep(0.01)
                    except OSError:
                        pass
                    time.sleep(3600)  # the final reply never comes
                    return
                if MODE == "stall":
                    data.sendall(b"s" * 524288)
                    time.sleep(3600)
                    return
                data.sendall(BINARY)
                data.close()
                self.send("226 done\r\n")
            elif verb == "STOR" and MODE == "stall":
                data = self.accept_data()
                self.send("150 send it\r\n")
                left = 524288
                while left > 0:
                    got = data.recv(min(left, 65536))
                    if not got:
                        break
                    left -= len(got)
                time.sleep(3600)
                return
            elif verb == "FEAT" and MODE == "size_mdtm":
                self.send("211-Features:\r\n SIZE\r\n MDTM\r\n211 End\r\n")
            elif verb in ("SIZE", "MDTM") and MODE == "size_mdtm":
                if arg != "/ok.txt":
                    self.send("550 not a plain file\r\n")
                else:
                    self.send("213 7\r\n" if verb == "SIZE" else "213 20240102030405\r\n")
            elif verb == "QUIT":
                self.send("221 bye\r\n")
                return
            else:
                self.send("502 not here\r\n")


def serve(conn):
    try:
        Session(conn).run()
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
