#!/usr/bin/python3
"""A printer's raw port for the printer application's tests.

    socket_printer.py PORT OUT [--close-after BYTES]

Listens on 127.0.0.1:PORT and keeps what each connection sends in OUT.1,
OUT.2, ... (one file a connection, written as it arrives). With
--close-after, a connection is closed after that many bytes, as a printer
that fails in the middle of a job. Prints "listening" once it listens, and
runs until it is killed.
"""
import socket
import sys


def main():
    port, out = int(sys.argv[1]), sys.argv[2]
    close_after = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--close-after" else 0
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(4)
    print("listening", flush=True)
    number = 0
    while True:
        connection, _ = server.accept()
        number += 1
        received = 0
        with open(f"{out}.{number}", "wb") as f:
            while True:
                data = connection.recv(65536)
                if not data:
                    break
                if close_after and received + len(data) >= close_after:
                    f.write(data[: close_after - received])
                    break
                f.write(data)
                f.flush()
                received += len(data)
        connection.close()


if __name__ == "__main__":
    main()
