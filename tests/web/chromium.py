"""Headless Chromium driven through its DevTools protocol, for the web page's
tests and benchmark: the browser on --remote-debugging-pipe (JSON messages
ended by a NUL, commands on its fd 3 and answers on its fd 4), the page served
from a folder by a server of our own on 127.0.0.1 at a port the system picks,
and real key events (Input.dispatchKeyEvent). Python 3's standard library
only.

Every request the page makes, every console message and every uncaught
exception is kept, so that a test can check there were no errors and no
request left the page's own origin. Names other than 127.0.0.1 do not
resolve in this browser at all."""

import base64
import fcntl
import functools
import http.server
import json
import os
import select
import shutil
import subprocess
import tempfile
import threading
import time
import zlib

# Page script: the canvas's pixels as `out`, one byte a pixel: 0 opaque
# black, 1 opaque white, 2 anything else (`c` is the canvas).
CANVAS_BYTES = """
            const c = document.getElementById('screen');
            const copy = document.createElement('canvas');
            copy.width = c.width; copy.height = c.height;
            const g = copy.getContext('2d', {willReadFrequently: true});
            g.drawImage(c, 0, 0);
            const d = g.getImageData(0, 0, c.width, c.height).data;
            const out = new Uint8Array(d.length / 4);
            for (let i = 0; i < out.length; i++) {
                const r = d[4 * i], gr = d[4 * i + 1], b = d[4 * i + 2], a = d[4 * i + 3];
                out[i] = a !== 255 ? 2 : r === 0 && gr === 0 && b === 0 ? 0 : r === 255 && gr === 255 && b === 255 ? 1 : 2;
            }
"""


# The strictest policy the page is made for: no inline script or style, no
# eval, nothing from another origin; only the compiling of its WebAssembly.
STRICT = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'"


class PageServer:
    """The folder over HTTP on 127.0.0.1, in a thread, every answer under the
    strict policy above (or the one given; None: none, as for a file opened
    on its own); `paths` lists every request it answered."""

    def __init__(self, folder, policy=STRICT):
        self.paths = []
        served = self.paths

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                                  **{".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
                                     ".js": "text/javascript", ".svg": "image/svg+xml"})

            def log_message(self, *args):
                pass

            def end_headers(self):
                if policy:
                    self.send_header("Content-Security-Policy", policy)
                super().end_headers()

            def do_GET(self):
                served.append(self.path)
                super().do_GET()

        handler = functools.partial(Handler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.origin = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class PageLooks:
    """What the page's tests ask of either browser, on top of its own
    evaluate() and navigate(): the page loaded, its pictures waited for, and
    its canvas read."""

    def load(self, url):
        """Opens the page and waits for the first picture of its run."""
        self.navigate(url)
        self.waitpictures(1)

    def waitpictures(self, count):
        """Waits until the current run has put `count` pictures on the canvas."""
        return self.evaluate("new Promise((done) => { const t0 = performance.now(); const look = () => "
                             "(run && run.pictures >= %d) || performance.now() - t0 > %d ? done(run ? run.pictures : 0)"
                             " : setTimeout(look, 2); look(); })" % (count, self.timeout * 1000))

    def canvaspixels(self):
        """The canvas as 640 x 480 bytes, one a pixel: 0 opaque black, 1
        opaque white, 2 anything else."""
        packed = self.evaluate("""(() => {
""" + CANVAS_BYTES + """
            let s = '';
            for (let i = 0; i < out.length; i += 8192) s += String.fromCharCode(...out.subarray(i, i + 8192));
            return [c.width, c.height, btoa(s)];
        })()""")
        return packed[0], packed[1], base64.b64decode(packed[2])

    def canvasdigest(self):
        """The SHA-1 of canvaspixels' bytes, worked out in the page."""
        return self.evaluate("""(async () => {
""" + CANVAS_BYTES + """
            const hash = new Uint8Array(await crypto.subtle.digest('SHA-1', out));
            return Array.from(hash, (x) => x.toString(16).padStart(2, '0')).join('');
        })()""")


class Chromium(PageLooks):
    """One headless browser with one page (tab) attached."""

    def __init__(self, width=1700, height=1100, timeout=30):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="velmora-chromium-")
        self.events, self.requests, self.errors = [], [], []
        self.nextid = 0
        self.buffer = b""
        self.session = None
        commands_r, self.commands = os.pipe()
        self.answers, answers_w = os.pipe()
        # Above 9, clear of the 3 and 4 they go to.
        commands_r, answers_w = (high(fd) for fd in (commands_r, answers_w))
        args = [shutil.which("chromium") or "chromium", "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-quic", "--disable-dev-shm-usage", "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                "--window-size=%d,%d" % (width, height), "--hide-scrollbars",
                "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "about:blank"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        # bash puts the pipes on fds 3 and 4, where the browser wants them.
        shell = 'exec "$@" 3<&%d 4>&%d %d<&- %d>&-' % (commands_r, answers_w, commands_r, answers_w)
        self.process = subprocess.Popen(["/bin/bash", "-c", shell, "bash"] + args, pass_fds=(commands_r, answers_w),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(commands_r)
        os.close(answers_w)
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.call(domain + ".enable")

    def close(self):
        try:
            self.call("Browser.close", session=None)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)
        shutil.rmtree(self.profile, ignore_errors=True)

    # The protocol.

    def send(self, method, params, session):
        self.nextid += 1
        message = {"id": self.nextid, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        return self.nextid

    def receive(self, deadline):
        """The next message from the browser, or None when the deadline passes."""
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.answers], [], [], left)[0]:
                return None
            chunk = os.read(self.answers, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser ended")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def note(self, message):
        method, params = message.get("method"), message.get("params", {})
        self.events.append(message)
        if method == "Network.requestWillBeSent":
            self.requests.append(params["request"]["url"])
        elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "assert"):
            self.errors.append("console: " + " ".join(str(a.get("value", a.get("description")))
                                                       for a in params["args"]))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.errors.append("exception: " + details.get("exception", {}).get("description", details["text"]))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.errors.append("log: " + params["entry"]["text"])

    def call(self, method, session=..., **params):
        """Sends a command to the page (or the browser, session=None) and
        gives its result; events that come meanwhile are noted."""
        ident = self.send(method, params, self.session if session is ... else session)
        deadline = time.monotonic() + self.timeout
        while True:
            message = self.receive(deadline)
            if message is None:
                raise TimeoutError(method)
            if message.get("id") == ident:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]
            if "method" in message:
                self.note(message)

    def wait(self, method, since=0):
        """Waits for an event; gives its parameters."""
        deadline = time.monotonic() + self.timeout
        seen = since
        while True:
            for message in self.events[seen:]:
                if message["method"] == method:
                    return message["params"]
            seen = len(self.events)
            message = self.receive(deadline)
            if message is None:
                raise TimeoutError(method)
            if "method" in message:
                self.note(message)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (a promise awaited)."""
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    # The page.

    def navigate(self, url):
        """Opens a page and waits for its load event."""
        since = len(self.events)
        self.call("Page.navigate", url=url)
        self.wait("Page.loadEventFired", since)

    def setfiles(self, selector, paths):
        """Chooses files in the page's file field, as a user picking them."""
        node = self.call("DOM.querySelector", nodeId=self.call("DOM.getDocument")["root"]["nodeId"],
                         selector=selector)["nodeId"]
        self.call("DOM.setFileInputFiles", nodeId=node, files=paths)

    def key(self, name, modifiers=0):
        """Presses and lets go one key: a character, or a key's DOM name
        ("Enter", "ArrowUp", "F1"...), with modifiers held (Alt 1, Ctrl 2,
        Meta 4, Shift 8) as DevTools counts them."""
        params = keyevent(name)
        if modifiers:
            params["modifiers"] = modifiers
        if modifiers & 7:
            params.pop("text", None)
        down = dict(params, type="keyDown" if "text" in params else "rawKeyDown")
        self.call("Input.dispatchKeyEvent", **down)
        up = {k: v for k, v in params.items() if k != "text"}
        self.call("Input.dispatchKeyEvent", type="keyUp", **up)


def high(fd):
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


# Windows virtual key codes of the named keys.
NAMED = {"Enter": 13, "Escape": 27, "Backspace": 8, "Tab": 9, "ArrowUp": 38, "ArrowDown": 40,
         "ArrowLeft": 37, "ArrowRight": 39, "Home": 36, "End": 35, "PageUp": 33, "PageDown": 34,
         "Insert": 45, "Delete": 46, "Shift": 16, "Control": 17}
NAMED.update({"F%d" % n: 111 + n for n in range(1, 13)})
TEXT = {"Enter": "\r", "Tab": "\t", "Backspace": "\b", "Escape": "\x1b"}


def keyevent(name):
    if name in NAMED:
        params = {"key": name, "code": name + ("Left" if name in ("Shift", "Control") else ""),
                  "windowsVirtualKeyCode": NAMED[name]}
        if name in TEXT:
            params["text"] = TEXT[name]
        return params
    if len(name) != 1:
        raise ValueError(name)
    params = {"key": name, "text": name}
    if name.isascii() and name.isalpha():
        params.update(code="Key" + name.upper(), windowsVirtualKeyCode=ord(name.upper()))
    elif name.isdigit():
        params.update(code="Digit" + name, windowsVirtualKeyCode=ord(name))
    return params


def pngchunks(path):
    """A PNG's chunks by type, the data of repeated ones joined."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, chunks = 8, {}
    while at < len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        chunks.setdefault(kind, b"")
        chunks[kind] += data[at + 8:at + 8 + size]
        at += 12 + size
    return chunks


def pngpixels(path):
    """A palette PNG of the program's frames as bytes, one a pixel, as
    canvaspixels gives them (0 black, 1 white, 2 any other colour)."""
    chunks = pngchunks(path)
    header = chunks[b"IHDR"]
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    assert header[8:13] == bytes([8, 3, 0, 0, 0]), "8-bit palette, not interlaced"
    palette = chunks[b"PLTE"]
    colour = [0 if palette[3 * i:3 * i + 3] == b"\0\0\0" else 1 if palette[3 * i:3 * i + 3] == b"\xff\xff\xff" else 2
              for i in range(len(palette) // 3)]
    table = bytes(colour + [2] * (256 - len(colour)))
    rows = zlib.decompress(chunks[b"IDAT"])
    out = bytearray()
    for y in range(height):
        row = rows[y * (width + 1):(y + 1) * (width + 1)]
        assert row[0] == 0, "rows unfiltered, as the program writes them"
        out += row[1:].translate(table)
    return width, height, bytes(out)
