#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 for the web page: the right types for .wasm and .js,
no caching (a rebuilt page is seen at once), and gzip for clients that ask for it.

Usage: serve-web.py FOLDER PORT   (PORT 0 picks a free one; the address is printed)
"""
import functools
import gzip
import http.server
import io
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".vyx": "application/octet-stream",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def send_head(self):
        # Compressed as a real server would send it, so the page loads as it would
        # from one (and its sizes can be measured as sent).
        if "gzip" not in self.headers.get("Accept-Encoding", ""):
            return super().send_head()
        path = self.translate_path(self.path)
        try:
            with open(path, "rb") as source:
                body = gzip.compress(source.read(), 9)
        except (OSError, IsADirectoryError):
            return super().send_head()
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def log_message(self, format, *args):
        pass


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    handler = functools.partial(Handler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    print(f"serving {folder} at http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
