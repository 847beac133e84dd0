"""A stand-in release host for the tool-chain download tests.

Serves the files of a folder on 127.0.0.1 at a free port, which it writes to
a file once it listens. Two path prefixes behave badly on purpose:
  /stall/...          the request is read and never answered (for at most
                      STALL_SECONDS, so a forgotten server still ends);
  /redirect-http/...  a redirect to the same path over plain http on
                      "localhost", a host the client must not be sent to.
Usage: fake_release_server.py ROOT PORT_FILE
"""
import functools
import http.server
import os
import sys
import time

STALL_SECONDS = 60


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/stall/"):
            time.sleep(STALL_SECONDS)
            return
        if self.path.startswith("/redirect-http/"):
            rest = self.path[len("/redirect-http"):]
            port = self.server.server_address[1]
            self.send_response(302)
            self.send_header("Location", "http://localhost:%d%s" % (port, rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    root, port_file = sys.argv[1], sys.argv[2]
    handler = functools.partial(Handler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
