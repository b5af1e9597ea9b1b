"""A small FTP server on a loopback address, for VESK FTP's tests and its demo.

Serves one folder to a named user (full rights) and to anonymous logins (read and write).
Active mode ("PORT") works as pyftpdlib provides it. Once the server listens, the chosen
port is written to --port-file, so a caller that asked for port 0 learns the real one.
With --tls-cert (one PEM file holding the certificate and its key) the server offers explicit
TLS ("AUTH TLS") and requires it for the login and for every data connection; --tls-implicit
makes it speak TLS from the first byte instead. Needs python3-openssl.
For tests of several sessions: --max-cons-per-ip turns further connections from one address
away ("421"), --login-log appends a line per login, and --drop-on NAME closes the session that
first asks to download or upload a file of that name, as a server that fails mid-file.
--passive-ports takes passive ports from a range; --threaded gives each session a thread and an
event loop of its own, for a server many tests share at once.
For a server that stops answering: --silent-on WORD leaves every command of that word
unanswered (the session stays open), in the sessions from --silent-from to --silent-to (counted
from 1; by default all), and
--data-rate BYTES slows every data connection to that many bytes a second.
Exit code 3 means pyftpdlib is not installed.
"""

import argparse
import errno
import logging
import os
import signal
import sys
import warnings

MISSING_EXIT_CODE = 3
USER_RIGHTS = "elradfmwMT"
ANONYMOUS_RIGHTS = "elradfmw"


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", required=True, help="folder served to every login")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port-file", help="where to write the listening port")
    parser.add_argument("--banner", default="VESK FTP test server ready.")
    parser.add_argument("--tls-cert", help="PEM file with the certificate and its key")
    parser.add_argument("--tls-implicit", action="store_true",
                        help="TLS from the first byte (with --tls-cert)")
    parser.add_argument("--tls-max", choices=["1.2", "1.3"],
                        help="highest TLS version offered (with --tls-cert)")
    parser.add_argument("--max-cons-per-ip", type=int, default=0)
    parser.add_argument("--login-log", help="file that gets a line per login")
    parser.add_argument("--drop-on", help="file name whose first transfer ends its session")
    parser.add_argument("--idle-timeout", type=int, default=0,
                        help="seconds after which an idle session is closed (0: the default)")
    parser.add_argument("--passive-ports", help="FIRST-LAST: passive data ports taken from this range")
    parser.add_argument("--threaded", action="store_true",
                        help="each session in a thread and event loop of its own")
    parser.add_argument("--silent-on", action="append", default=[],
                        help="command word left unanswered (repeatable)")
    parser.add_argument("--silent-from", type=int, default=1,
                        help="first session (counted from 1) that leaves them unanswered")
    parser.add_argument("--silent-to", type=int, default=0,
                        help="last session that leaves them unanswered (0: no last)")
    parser.add_argument("--data-rate", type=int, default=0,
                        help="bytes a second on each data connection (0: no limit)")
    args = parser.parse_args()
    if (args.tls_implicit or args.tls_max) and not args.tls_cert:
        parser.error("--tls-implicit and --tls-max need --tls-cert")
    return args


def tls_handler(args):
    """The TLS handler class, or None when python3-openssl is missing."""
    try:
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_FTPHandler
    except ImportError:
        return None

    context = SSL.Context(SSL.TLS_METHOD)
    context.set_min_proto_version(SSL.TLS1_2_VERSION)
    if args.tls_max == "1.2":
        context.set_max_proto_version(SSL.TLS1_2_VERSION)
    context.use_certificate_chain_file(args.tls_cert)
    context.use_privatekey_file(args.tls_cert)
    # Data connections resume the control connection's session through this cache.
    context.set_session_id(b"vesk-ftpd")

    class ExplicitTls(TLS_FTPHandler):
        tls_control_required = True
        tls_data_required = True
        ssl_context = context

    class ImplicitTls(ExplicitTls):
        def handle(self):
            self.secure_connection(self.ssl_context)

        def handle_ssl_established(self):
            ExplicitTls.handle(self)

    return ImplicitTls if args.tls_implicit else ExplicitTls


def test_handler(base, args):
    """The handler with the test behaviours asked for, or `base` itself."""
    if not args.login_log and not args.drop_on and not args.silent_on:
        return base
    silent = {word.upper() for word in args.silent_on}

    class TestHandler(base):
        dropped = False
        sessions = 0

        def handle(self):
            TestHandler.sessions += 1
            self.session_number = TestHandler.sessions
            super().handle()

        def pre_process_command(self, line, cmd, arg):
            number = self.session_number
            if cmd in silent and number >= args.silent_from and (
                    not args.silent_to or number <= args.silent_to):
                self.log(f"left unanswered: {cmd}")
                return
            super().pre_process_command(line, cmd, arg)

        def on_login(self, username):
            if args.login_log:
                with open(args.login_log, "a", encoding="utf-8") as out:
                    out.write(f"{username} {self.remote_port}\n")
            super().on_login(username)

        def drop(self, path):
            if not args.drop_on or TestHandler.dropped or os.path.basename(path) != args.drop_on:
                return False
            TestHandler.dropped = True
            self.close()
            return True

        def ftp_RETR(self, file):
            if not self.drop(file):
                return super().ftp_RETR(file)

        def ftp_STOR(self, file, mode="w"):
            if not self.drop(file):
                return super().ftp_STOR(file, mode)

    return TestHandler


def session_filesystem():
    """A file system whose CWD leaves the process's folder alone.

    pyftpdlib checks a CWD by entering the folder with os.chdir and going back. The process has
    one current folder for all its threads, so with a thread per session one session's CWD moves
    every session, and one that goes back to a folder another session left it in can strand the
    process in a folder that a test then removes: from then on every CWD fails in os.getcwd and
    the server drops the session.
    """
    from pyftpdlib.filesystems import AbstractedFS

    class SessionFS(AbstractedFS):
        def chdir(self, path):
            if not os.path.exists(path):
                raise OSError(errno.ENOENT, os.strerror(errno.ENOENT), path)
            if not os.path.isdir(path):
                raise OSError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), path)
            if not os.access(path, os.X_OK):
                raise OSError(errno.EACCES, os.strerror(errno.EACCES), path)
            self.cwd = self.fs2ftp(path)

    return SessionFS


def write_port_file(path, port):
    # Written aside and renamed, so a reader never sees a half-written number.
    partial = path + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write(f"{port}\n")
    os.replace(partial, path)


def main():
    args = parse_arguments()
    try:
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer, ThreadedFTPServer
    except ImportError:
        print("python3-pyftpdlib is missing: install the Debian package python3-pyftpdlib",
              file=sys.stderr)
        return MISSING_EXIT_CODE

    root = os.path.realpath(args.root)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm=USER_RIGHTS)
    with warnings.catch_warnings():
        # pyftpdlib warns that anonymous write access is unusual; here it is the point.
        warnings.simplefilter("ignore", RuntimeWarning)
        authorizer.add_anonymous(root, perm=ANONYMOUS_RIGHTS)

    handler = FTPHandler
    if args.tls_cert:
        handler = tls_handler(args)
        if handler is None:
            print("python3-openssl is missing: install the Debian package python3-openssl",
                  file=sys.stderr)
            return MISSING_EXIT_CODE
    handler = test_handler(handler, args)
    if args.data_rate:
        from pyftpdlib.handlers import ThrottledDTPHandler

        class SlowData(ThrottledDTPHandler):
            read_limit = args.data_rate
            write_limit = args.data_rate

        handler.dtp_handler = SlowData
    if args.threaded:
        handler.abstracted_fs = session_filesystem()
        # The folder pyftpdlib returns to after a CWD of its own; one no test removes.
        os.chdir("/")
    handler.authorizer = authorizer
    handler.banner = args.banner
    if args.idle_timeout:
        handler.timeout = args.idle_timeout
    if args.passive_ports:
        first, last = (int(port) for port in args.passive_ports.split("-"))
        handler.passive_ports = range(first, last + 1)

    logging.basicConfig(level=logging.INFO, stream=sys.stderr,
                        format="%(asctime)s %(message)s")
    server = (ThreadedFTPServer if args.threaded else FTPServer)((args.host, args.port), handler)
    if args.max_cons_per_ip:
        server.max_cons_per_ip = args.max_cons_per_ip
    if args.port_file:
        write_port_file(args.port_file, server.socket.getsockname()[1])

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
