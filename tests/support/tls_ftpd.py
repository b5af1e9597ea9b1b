"""A strict FTP-over-TLS server for VESK FTP's tests, built on Python's ssl module.

Explicit TLS only. It refuses, as strict servers do, every data connection that does not resume
the control connection's TLS session ("425 TLS session of data connection not resumed"), and
writes what it saw to --transcript, one line each: the commands received (the password
masked), "DATA <version> resumed|new" for every data connection, and "UPLOAD-TLS-CLOSE yes|no"
after every upload. --unclosed-download CODE makes every download end without a TLS close and
with the reply CODE. Serves the files of --root; active ("PORT") and passive ("PASV") mode.
"""

import argparse
import os
import socket
import ssl
import sys
import threading


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cert", required=True, help="PEM file with certificate and key")
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--transcript", required=True)
    parser.add_argument("--tls-max", choices=["1.2", "1.3"], default="1.3")
    parser.add_argument("--unclosed-download", help="reply code of downloads cut without TLS close")
    return parser.parse_args()


class Session:
    def __init__(self, args, context, control, log):
        self.args = args
        self.context = context
        self.control = control
        self.log = log
        self.reader = control.makefile("rb")
        self.port_target = None
        self.passive = None

    def reply(self, line):
        self.control.sendall((line + "\r\n").encode())

    def secure(self):
        self.control = self.context.wrap_socket(self.control, server_side=True)
        self.reader = self.control.makefile("rb")

    def open_data(self):
        if self.passive is not None:
            raw, _ = self.passive.accept()
            self.passive.close()
            self.passive = None
        else:
            raw = socket.create_connection(self.port_target, timeout=10)
        raw.settimeout(10)
        data = self.context.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
        resumed = data.session_reused
        self.log("DATA %s %s" % (data.version(), "resumed" if resumed else "new"))
        if not resumed:
            data.close()
            self.reply("425 TLS session of data connection not resumed")
            return None
        return data

    def close_data(self, data):
        try:
            data.unwrap().close()
        except (OSError, ssl.SSLError):
            data.close()

    def transfer(self, verb, argument):
        self.reply("150 Opening data connection.")
        data = self.open_data()
        if data is None:
            return
        path = os.path.join(self.args.root, os.path.basename(argument or ""))
        if verb == "LIST":
            lines = "".join("-rw-r--r-- 1 user group %d Jan 01 00:00 %s\r\n"
                            % (os.path.getsize(os.path.join(self.args.root, n)), n)
                            for n in sorted(os.listdir(self.args.root)))
            data.sendall(lines.encode())
        elif verb == "RETR":
            with open(path, "rb") as source:
                data.sendall(source.read())
            if self.args.unclosed_download:
                data.close()  # the TCP connection ends without a TLS close
                self.reply(self.args.unclosed_download + " Transfer ended.")
                return
        else:
            closed = self.receive_upload(data, path)
            self.log("UPLOAD-TLS-CLOSE %s" % ("yes" if closed else "no"))
        self.close_data(data)
        self.reply("226 Transfer complete.")

    def receive_upload(self, data, path):
        with open(path, "wb") as target:
            while True:
                try:
                    chunk = data.recv(65536)
                except ssl.SSLEOFError:
                    return False
                if not chunk:
                    return True
                target.write(chunk)

    def announce_passive(self):
        self.passive = socket.socket()
        self.passive.bind(("127.0.0.1", 0))
        self.passive.listen(1)
        port = self.passive.getsockname()[1]
        self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))

    def run(self):
        self.reply("220 strict TLS test server")
        while True:
            raw = self.reader.readline()
            if not raw:
                return
            line = raw.decode("latin-1").rstrip("\r\n")
            verb, _, argument = line.partition(" ")
            verb = verb.upper()
            self.log("PASS ****" if verb == "PASS" else line)
            if verb == "AUTH":
                self.reply("234 AUTH TLS successful.")
                self.secure()
            elif verb in ("USER", "PASS") and not isinstance(self.control, ssl.SSLSocket):
                self.reply("530 TLS required.")
            elif verb == "USER":
                self.reply("331 Password required.")
            elif verb == "PASS":
                self.reply("230 Logged in.")
            elif verb in ("PBSZ", "PROT", "TYPE"):
                self.reply("200 OK.")
            elif verb == "SYST":
                self.reply("215 UNIX Type: L8")
            elif verb == "PORT":
                numbers = [int(n) for n in argument.split(",")]
                self.port_target = (".".join(map(str, numbers[:4])), numbers[4] * 256 + numbers[5])
                self.reply("200 PORT command successful.")
            elif verb == "PASV":
                self.announce_passive()
            elif verb in ("LIST", "RETR", "STOR"):
                self.transfer(verb, argument)
            elif verb == "QUIT":
                self.reply("221 Goodbye.")
                return
            else:
                self.reply("502 Command not implemented.")


def main():
    args = parse_arguments()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    if args.tls_max == "1.2":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert)
    lock = threading.Lock()
    transcript = open(args.transcript, "a", encoding="utf-8")

    def log(text):
        with lock:
            transcript.write(text + "\n")
            transcript.flush()

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    partial = args.port_file + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write("%d\n" % listener.getsockname()[1])
    os.replace(partial, args.port_file)

    def serve(connection):
        try:
            Session(args, context, connection, log).run()
        except (OSError, ssl.SSLError) as error:
            print("session ended: %r" % error, file=sys.stderr, flush=True)
        finally:
            connection.close()

    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
