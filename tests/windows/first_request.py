#!/usr/bin/env python3
"""Listens on 127.0.0.1, prints its port, takes the first request of one
client, writes the request's bytes to a file and answers with an empty list.

   first_request.py OUTPUT_FILE [SECONDS]
"""
import socket
import sys


def main() -> int:
    out, seconds = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 60
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        print(listener.getsockname()[1], flush=True)
        listener.settimeout(seconds)
        connection, _ = listener.accept()
        with connection:
            connection.settimeout(seconds)
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                request += chunk
            with open(out, "wb") as f:
                f.write(request)
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
