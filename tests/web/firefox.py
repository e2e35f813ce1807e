"""Headless Firefox (Debian's firefox-esr) driven through WebDriver BiDi, for
the web page's tests: the browser listening on 127.0.0.1 at a port it picks
(--remote-debugging-port=0, the port read from what it prints), a WebSocket
client of our own on Python 3's standard library, one tab, and real key
events (input.performActions). It answers as chromium.Chromium does where
the page's tests need it: evaluate, navigate, key, setfiles, what
chromium.PageLooks gives on them, and the errors and requests it saw.

A profile of its own, in a scratch folder, keeps the browser from asking
anything of the network on its own (updates, telemetry, safe browsing...)."""

import base64
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time

from chromium import PageLooks

PREFERENCES = {
    "app.update.enabled": False, "app.update.auto": False, "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore", "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False, "browser.safebrowsing.downloads.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False, "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False, "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False, "extensions.update.enabled": False,
    "browser.newtabpage.enabled": False, "browser.aboutwelcome.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/", "network.dns.disablePrefetch": True,
    "network.prefetch-next": False, "browser.region.network.url": "", "browser.search.geoip.url": "",
    "remote.prefs.recommended": True, "dom.serviceWorkers.testing.enabled": True,
}

# WebDriver's code points for the keys without a character.
KEYS = {"Enter": "\ue007", "Escape": "\ue00c", "Backspace": "\ue003", "Tab": "\ue004", "Shift": "\ue008",
        "Control": "\ue009", "Alt": "\ue00a", "Meta": "\ue03d", "ArrowLeft": "\ue012", "ArrowUp": "\ue013",
        "ArrowRight": "\ue014", "ArrowDown": "\ue015", "Home": "\ue011", "End": "\ue010", "PageUp": "\ue00e",
        "PageDown": "\ue00f", "Insert": "\ue016", "Delete": "\ue017"}
KEYS.update({"F%d" % n: chr(0xE031 + n - 1) for n in range(1, 13)})
# DevTools' modifier bits, as chromium.Chromium.key takes them.
MODIFIERS = [(1, "Alt"), (2, "Control"), (4, "Meta"), (8, "Shift")]


class WebSocket:
    """A client's WebSocket (RFC 6455) on a TCP socket: text messages out,
    masked; messages in, joined from their fragments."""

    def __init__(self, host, port, path, timeout):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (path, host, port, key)).encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.read()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise RuntimeError("no WebSocket: " + head.decode(errors="replace"))

    def read(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise RuntimeError("the browser closed the connection")
        return chunk

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else struct.pack("!BH", 0x80 | 126, n)
                                if n < 1 << 16 else struct.pack("!BQ", 0x80 | 127, n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i & 3] for i, b in enumerate(data)))

    def take(self, count):
        while len(self.buffer) < count:
            self.buffer += self.read()
        out, self.buffer = self.buffer[:count], self.buffer[count:]
        return out

    def ready(self, timeout):
        return bool(self.buffer) or bool(select.select([self.sock], [], [], max(timeout, 0))[0])

    def receive(self):
        message = b""
        while True:
            first, second = self.take(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack("!H", self.take(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self.take(8))[0]
            payload = self.take(n)
            opcode = first & 0x0F
            if opcode == 8:
                raise RuntimeError("the browser closed the connection")
            if opcode in (9, 10):  # ping, pong: nothing to give back that BiDi needs
                continue
            message += payload
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


class Firefox(PageLooks):
    """One headless Firefox with one tab, through WebDriver BiDi."""

    def __init__(self, width=1700, height=1100, timeout=30):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="velmora-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in PREFERENCES.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.errors, self.requests, self.events = [], [], []
        self.nextid = 0
        self.log = open(os.path.join(self.profile, "browser.log"), "w+b")
        # Its home the profile's folder too: nothing of the user's is read or written.
        env = dict(os.environ, HOME=self.profile, MOZ_HEADLESS="1", MOZ_HEADLESS_WIDTH=str(width),
                   MOZ_HEADLESS_HEIGHT=str(height))
        self.process = subprocess.Popen([shutil.which("firefox-esr") or "firefox-esr", "--headless", "--no-remote",
                                         "--profile", self.profile, "--remote-debugging-port=0",
                                         "--remote-allow-hosts=127.0.0.1", "about:blank"],
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, env=env)
        port = self.port()
        self.ws = WebSocket("127.0.0.1", port, "/session", timeout)
        self.call("session.new", capabilities={"alwaysMatch": {"acceptInsecureCerts": False}})
        self.context = self.call("browsingContext.getTree")["contexts"][0]["context"]
        self.call("browsingContext.setViewport", context=self.context, viewport={"width": width, "height": height})
        self.call("session.subscribe", events=["log.entryAdded", "network.beforeRequestSent"])

    def port(self):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            self.log.seek(0)
            found = re.search(rb"WebDriver BiDi listening on ws://127\.0\.0\.1:(\d+)", self.log.read())
            if found:
                return int(found.group(1))
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("Firefox did not listen for WebDriver BiDi")

    def close(self):
        try:
            self.call("browser.close")
        except Exception:
            pass
        self.ws.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def note(self, message):
        method, params = message.get("method"), message.get("params", {})
        self.events.append(message)
        if method == "log.entryAdded" and params.get("level") == "error":
            self.errors.append("log: " + str(params.get("text")))
        elif method == "network.beforeRequestSent":
            self.requests.append(params["request"]["url"])

    def call(self, method, **params):
        self.nextid += 1
        ident = self.nextid
        self.ws.send(json.dumps({"id": ident, "method": method, "params": params}))
        deadline = time.monotonic() + self.timeout
        while True:
            if not self.ws.ready(deadline - time.monotonic()):
                raise TimeoutError(method)
            message = json.loads(self.ws.receive())
            if message.get("id") == ident:
                if message.get("type") == "error":
                    raise RuntimeError("%s: %s %s" % (method, message.get("error"), message.get("message")))
                return message["result"]
            if message.get("type") == "event":
                self.note(message)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (a promise
        awaited), through JSON."""
        result = self.call("script.evaluate", expression="(async () => JSON.stringify(await (%s)))()" % expression,
                           target={"context": self.context}, awaitPromise=True)
        if result.get("type") == "exception":
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"].get("text")))
        value = result["result"]
        return None if value["type"] == "undefined" else json.loads(value["value"])

    def navigate(self, url):
        """Opens a page and waits for its load event."""
        self.call("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def setfiles(self, selector, paths):
        """Chooses files in the page's file field, as a user picking them."""
        node = self.call("script.evaluate", expression="document.querySelector(%s)" % json.dumps(selector),
                         target={"context": self.context}, awaitPromise=False, resultOwnership="root")["result"]
        self.call("input.setFiles", context=self.context, element={"sharedId": node["sharedId"]}, files=paths)

    def key(self, name, modifiers=0):
        """Presses and lets go one key, as chromium.Chromium.key does."""
        value = KEYS.get(name, name)
        held = [KEYS[m] for bit, m in MODIFIERS if modifiers & bit]
        actions = ([{"type": "keyDown", "value": m} for m in held] +
                   [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}] +
                   [{"type": "keyUp", "value": m} for m in reversed(held)])
        self.call("input.performActions", context=self.context,
                  actions=[{"type": "key", "id": "keyboard", "actions": actions}])
