"""A real FTP server for the tests: pyftpdlib on 127.0.0.1 at a free port, one user with a password
and a home folder made by the test. Prints "PORT <n>" when it listens, then serves until killed.

usage: ftp_server.py HOME USER PASSWORD [PORT]
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.timeout = 60
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", port), handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
