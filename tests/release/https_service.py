#!/usr/bin/env python3
"""A loopback HTTPS stand-in for the service's bundle upload, for the release
tests: answers every POST with the service's success envelope and keeps the
file part of each multipart body as OUT_DIR/upload-<n>.zip, and the request
line in OUT_DIR/requests.txt.

usage: https_service.py CERT.pem KEY.pem PORT_FILE OUT_DIR

Listens on 127.0.0.1 on a free port, which it writes to PORT_FILE once it
accepts connections."""
import http.server
import os
import ssl
import sys
import threading

SUCCESS = b'{"status":"SUCCESS","message":"stored"}'
# Bodies larger than this are refused: the example project's bundle is small.
MAX_BODY = 64 << 20


def file_part(body: bytes, content_type: str) -> bytes | None:
    """The content of the multipart body's part that carries a file name."""
    marker = "boundary="
    if marker not in content_type:
        return None
    boundary = content_type.split(marker, 1)[1].split(";")[0].strip().strip('"').encode()
    for part in body.split(b"--" + boundary):
        head, sep, content = part.partition(b"\r\n\r\n")
        if sep and b"filename=" in head:
            return content[:-2] if content.endswith(b"\r\n") else content
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()
    count = 0

    def read_body(self) -> bytes:
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            total = 0
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                total += size
                if total > MAX_BODY:
                    raise ValueError("body too large")
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0"))
        if length > MAX_BODY:
            raise ValueError("body too large")
        return self.rfile.read(length)

    def do_POST(self):
        body = self.read_body()
        with Handler.lock:
            Handler.count += 1
            n = Handler.count
            with open(os.path.join(self.server.out_dir, "requests.txt"), "a") as log:
                log.write(f"{self.command} {self.path}\n")
            content = file_part(body, self.headers.get("Content-Type", ""))
            if content is not None:
                with open(os.path.join(self.server.out_dir, f"upload-{n}.zip"), "wb") as f:
                    f.write(content)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(SUCCESS)))
        self.end_headers()
        self.wfile.write(SUCCESS)

    def log_message(self, format, *args):
        pass


def main() -> int:
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    cert, key, port_file, out_dir = sys.argv[1:]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.out_dir = out_dir
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
