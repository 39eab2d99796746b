"""scripts/serve as the browser tests and a user meet it: one line with the address, the page's
files with their types and the isolation headers (or none with --no-headers), nothing outside its
directory, and a quiet end with status 0 on SIGTERM and SIGINT.

usage: python3 serve_test.py SERVE"""

import http.client
import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

SERVE = ""
BOUND = 30  # seconds: only turns a hang into a failure


class Served:
    """scripts/serve running on a port of its own choosing, over `root`."""

    def __init__(self, root, *options):
        self.process = subprocess.Popen(
            [sys.executable, SERVE, "--port", "0", *options, root],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.line = self.process.stdout.readline()
        prefix = "http://127.0.0.1:"
        if not self.line.startswith(prefix) or not self.line.endswith("/hexstar.html\n"):
            self.process.kill()
            raise AssertionError(f"first line {self.line!r}; stderr: {self.process.stderr.read()}")
        self.port = int(self.line[len(prefix):].split("/")[0])

    def get(self, path, method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=BOUND)
        connection.putrequest(method, path, skip_accept_encoding=True)
        connection.endheaders()
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate(timeout=BOUND)

    def end(self, signum=signal.SIGTERM):
        self.process.send_signal(signum)
        out, err = self.process.communicate(timeout=BOUND)
        return self.process.returncode, out, err


class ServeTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.TemporaryDirectory()
        self.addCleanup(self.top.cleanup)
        self.root = os.path.join(self.top.name, "web")
        os.makedirs(os.path.join(self.root, "sub"))
        self.files = {
            "hexstar.html": b"<!doctype html><title>page</title>",
            "hexstar.js": b"// js",
            "hexstar.wasm": b"\0asm\1\0\0\0",
            "sub/inner.js": b"// inner",
            "notes.unknown": b"x",
        }
        for name, body in self.files.items():
            with open(os.path.join(self.root, name), "wb") as file:
                file.write(body)
        self.secret = os.path.join(self.top.name, "secret")
        with open(self.secret, "wb") as file:
            file.write(b"outside")
        os.symlink(self.secret, os.path.join(self.root, "link-out"))
        os.symlink(self.top.name, os.path.join(self.root, "dir-out"))
        os.symlink("hexstar.js", os.path.join(self.root, "link-in.js"))

    def serve(self, *options):
        served = Served(self.root, *options)
        self.addCleanup(served.stop)
        return served

    def test_files_with_their_types_and_isolation_headers(self):
        served = self.serve()
        cases = [
            ("/hexstar.html", "text/html; charset=utf-8", "hexstar.html"),
            ("/hexstar.js", "text/javascript; charset=utf-8", "hexstar.js"),
            ("/hexstar.wasm", "application/wasm", "hexstar.wasm"),
            ("/sub/inner.js?v=2", "text/javascript; charset=utf-8", "sub/inner.js"),
            ("/notes.unknown", "application/octet-stream", "notes.unknown"),
            ("/link-in.js", "text/javascript; charset=utf-8", "hexstar.js"),
        ]
        for path, content_type, name in cases:
            with self.subTest(path=path):
                response, body = served.get(path)
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Content-Type"), content_type)
                self.assertEqual(body, self.files[name])
                self.assertEqual(response.getheader("Cross-Origin-Opener-Policy"), "same-origin")
                self.assertEqual(response.getheader("Cross-Origin-Embedder-Policy"),
                                 "require-corp")
        response, body = served.get("/hexstar.wasm", method="HEAD")
        self.assertEqual((response.status, body), (200, b""))
        self.assertEqual(response.getheader("Content-Length"), str(len(self.files["hexstar.wasm"])))
        response, _ = served.get("/")
        self.assertEqual((response.status, response.getheader("Location")), (302, "/hexstar.html"))

    def test_no_headers_sends_no_isolation_headers(self):
        served = self.serve("--no-headers")
        for path in ("/hexstar.html", "/hexstar.wasm", "/missing"):
            with self.subTest(path=path):
                response, _ = served.get(path)
                self.assertIsNone(response.getheader("Cross-Origin-Opener-Policy"))
                self.assertIsNone(response.getheader("Cross-Origin-Embedder-Policy"))
        response, _ = served.get("/hexstar.wasm")
        self.assertEqual((response.status, response.getheader("Content-Type")),
                         (200, "application/wasm"))

    def test_nothing_outside_its_directory_nor_a_listing(self):
        served = self.serve()
        for path in ("/../secret", "/sub/../../secret", "/%2e%2e/secret", "/%2E%2E%2Fsecret",
                     "/sub/%2e%2e/%2e%2e/secret", "/..%5csecret", "/link-out", "/dir-out/secret",
                     "/sub/", "/sub", "/%00hexstar.html", "/%ff", "/missing.js",
                     "//" + self.secret):
            with self.subTest(path=path):
                response, body = served.get(path)
                self.assertEqual(response.status, 404)
                self.assertNotIn(b"outside", body)
                self.assertNotIn(b"inner", body)

    def test_says_one_line_and_ends_quietly_on_a_signal(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signal.Signals(signum).name):
                served = self.serve()
                served.get("/hexstar.html")
                served.get("/missing")
                status, out, err = served.end(signum)
                self.assertEqual((status, out, err), (0, "", ""))

    def test_refuses_what_it_cannot_serve(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        empty = os.path.join(self.top.name, "empty")
        os.mkdir(empty)
        cases = [
            (["--port", str(taken.getsockname()[1]), self.root], 1, "cannot listen on 127.0.0.1"),
            ([empty], 1, "has no hexstar.html; build the web preset first"),
            (["--port", "70000", self.root], 2, "a port is 0 to 65535"),
            (["--colour", self.root], 2, "usage: scripts/serve"),
        ]
        for arguments, status, said in cases:
            with self.subTest(arguments=arguments):
                run = subprocess.run([sys.executable, SERVE, *arguments], capture_output=True,
                                     text=True, timeout=BOUND)
                self.assertEqual((run.returncode, run.stdout), (status, ""))
                self.assertIn(said, run.stderr)


if __name__ == "__main__":
    SERVE = sys.argv.pop(1)
    unittest.main()
