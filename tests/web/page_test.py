"""The web page in headless Chromium and in headless Firefox ESR against the
native program.

Real key events go to the page's canvas; after each key the canvas must equal,
pixel for pixel, the frame the native headless build writes for the same
keys, and so for the prompt, for a letters.dat loaded through the file field
and for a bad one; and so on for the keys the browser keeps, the focus, a
failure to start, a link, a saved PNG, the saved movies and a reload
offline. The touch and
screen-size tests need DevTools' emulation and run in Chromium only. Every
file is served under a strict Content-Security-Policy, and no test may see a
console error or a request leave the page's own origin.

  python3 tests/web/page_test.py [-v]
  VELMORA_WEB_PAGE: the page's folder (build-web/web); VELMORA_BIN: the
  native program (build/velmora)."""

import base64
import glob
import hashlib
import io
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402
import movie_svg_test  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGE = os.environ.get("VELMORA_WEB_PAGE", os.path.join(ROOT, "build-web", "web"))
VELMORA = os.environ.get("VELMORA_BIN", os.path.join(ROOT, "build", "velmora"))

# The bytes a key gives the program, as every back end gives them: a
# character its UTF-8 bytes, a key without one 0 and its scan code.
EXTENDED = {"ArrowUp": 72, "ArrowDown": 80, "ArrowLeft": 75, "ArrowRight": 77, "Home": 71, "End": 79,
            "PageUp": 73, "PageDown": 81, "Insert": 82, "Delete": 83, "F11": 133, "F12": 134}
EXTENDED.update({"F%d" % n: 58 + n for n in range(1, 11)})
PLAIN = {"Enter": [13], "Escape": [27], "Backspace": [8], "Tab": [9]}


def codes(key):
    if key in EXTENDED:
        return [0x100 | EXTENDED[key]]
    if key in PLAIN:
        return PLAIN[key]
    return list(key.encode())


def stdinbytes(keys):
    out = bytearray()
    for key in keys:
        for code in codes(key):
            out += bytes([0, code & 0xFF]) if code >= 0x100 else bytes([code])
    return bytes(out)


# Letters of our own for the file field: every letter a small square with a
# square hole, reached by a cut.
SQUARES = "squares with a hole\n#26\n" + "#10 #-40 #-40 #40 #-40 #40 #40 #-40 #40 #-40 #-40 " \
          "#-20 #-20 #-20 #20 #20 #20 #20 #-20 #-20 #-20\n" * 26


def nativeframes(text, keys, letters=None):
    """Every frame `velmora text` writes headless for the keys: a list of
    pixel bytes as chromium.pngpixels gives them."""
    folder = tempfile.mkdtemp(prefix="velmora-web-native-")
    try:
        if letters is None:
            shutil.copy(os.path.join(ROOT, "letters.dat"), folder)
        else:
            with open(os.path.join(folder, "letters.dat"), "wb") as f:
                f.write(letters)
        env = {"PATH": "/usr/bin:/bin", "VELMORA_DISPLAY": "headless", "VELMORA_FRAMES": "out"}
        subprocess.run([VELMORA, text.encode()], cwd=folder, env=env, input=stdinbytes(keys),
                       stdout=subprocess.DEVNULL, timeout=60)
        return [chromium.pngpixels(p)[2] for p in sorted(glob.glob(os.path.join(folder, "out", "frame-*.png")))]
    finally:
        shutil.rmtree(folder)


def nativeframefiles(text, keys, n, folder):
    """Frame n's PNG and SVG of the native run, written in `folder`."""
    shutil.copy(os.path.join(ROOT, "letters.dat"), folder)
    env = {"PATH": "/usr/bin:/bin", "VELMORA_DISPLAY": "headless", "VELMORA_FRAMES": "out"}
    subprocess.run([VELMORA, text.encode()], cwd=folder, env=env, input=stdinbytes(keys),
                   stdout=subprocess.DEVNULL, timeout=60)
    return {kind: os.path.join(folder, "out", "frame-%05d.%s" % (n, kind)) for kind in ("png", "svg")}


def shown(keys):
    """For each key, how many frames the native run writes for it and how
    many pictures the page shows: an extended key is two codes to the
    program (0, then the scan code at once, with no wait between) and so one
    picture; every other byte is a key and a picture of its own."""
    return [(2, 1) if codes(k)[0] >= 0x100 else (len(codes(k)), len(codes(k))) for k in keys]


def untimed(movie):
    """A movie's file with its times taken out: a GIF's frame delays set to
    0, an SVG's begin= and dur= times to 0ms."""
    if not movie.startswith(b"GIF"):
        return re.sub(rb'(begin="clock\.begin\+|dur=")[0-9]+ms"', rb'\g<1>0ms"', movie)
    out = bytearray(movie)
    at = 13 + (3 << ((movie[10] & 7) + 1) if movie[10] & 0x80 else 0)
    while out[at] != 0x3B:  # blocks up to the trailer
        if out[at] == 0x21:  # an extension: its label, then sub-blocks
            if out[at + 1] == 0xF9:
                out[at + 4:at + 6] = b"\0\0"
            at += 2
        else:  # an image: its rectangle and packed byte, any colours, the code size, then sub-blocks
            assert out[at] == 0x2C, "a GIF block at %d" % at
            at += 10 + (3 << ((out[at + 9] & 7) + 1) if out[at + 9] & 0x80 else 0) + 1
        while out[at]:
            at += out[at] + 1
        at += 1
    return bytes(out)


class Page(unittest.TestCase):
    newbrowser = chromium.Chromium
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(PAGE, "index.html")):
            raise unittest.SkipTest("no page built in %s (scripts/web.sh)" % PAGE)
        cls.server = chromium.PageServer(PAGE)
        cls.browser = cls.newbrowser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    def tearDown(self):
        b = self.browser
        self.assertEqual(b.errors, [], "console errors")
        foreign = [u for u in b.requests if not u.startswith(self.server.origin + "/") and not u.startswith("data:")]
        self.assertEqual(foreign, [], "requests to another origin")
        served = {p.split("?")[0] for p in self.server.paths}
        self.assertLessEqual(served, {"/"} | {"/" + name for name in os.listdir(PAGE)})
        b.errors.clear()
        b.requests.clear()

    def open(self, text):
        self.browser.load(self.server.origin + "/index.html?text=" + urllib.parse.quote(text.encode()))

    def assertcanvas(self, expected, what):
        width, height, pixels = self.browser.canvaspixels()
        self.assertEqual((width, height), (640, 480))
        self.assertNotIn(2, set(pixels), what + ": a pixel neither opaque black nor white")
        if pixels != expected:
            wrong = [i for i in range(len(pixels)) if pixels[i] != expected[i]]
            self.fail("%s: %d pixels differ from the native frame, the first at x %d, y %d"
                      % (what, len(wrong), wrong[0] % 640, wrong[0] // 640))

    def playandcompare(self, text, keys, letters=None):
        """The prompt, then after each key the canvas equals the native frame."""
        frames = nativeframes(text, keys, letters)
        self.assertEqual(len(frames), 1 + sum(n for n, _ in shown(keys)) + (0 if "q" in keys else 1))
        self.assertcanvas(frames[0], "the prompt")
        frame = pictures = 0
        for key, (written, pictured) in zip(keys, shown(keys)):
            self.browser.key(key)
            frame += written
            pictures += pictured
            self.assertEqual(self.browser.waitpictures(1 + pictures), 1 + pictures, "one picture a key")
            self.assertcanvas(frames[frame], "after %r of %r" % (key, keys))
            if key == "q":
                break
        self.assertEqual(self.browser.evaluate("run.pictures"), 1 + pictures, "no picture between keys")

    def test_every_frame_of_the_key_sequences_is_the_native_frame(self):
        cases = [
            ("HELLO", list("iiizcb9x0nv1234q")),
            ("Hello, world", list("zzccbbii9o0 r") + ["q"]),
            # A word as UTF-8 bytes, keys without a character, one typed as
            # two bytes, keys that only redraw, the zoom floor.
            ("Grüße", ["i", "ArrowUp", "Home", "Enter", "Escape", "é", "Z", "b", "o", "o", "o", "b", "q"]),
            ("VELMORA", list("9999999zcnn3") + ["PageUp", "Backspace", "Delete", "End", "q"]),
        ]
        for text, keys in cases:
            with self.subTest(text=text):
                self.open(text)
                self.playandcompare(text, keys)

    def test_a_long_run_of_random_keys_over_many_views(self):
        # Many views in one run, each picture's digest against the native
        # frame's: the browser's math library is not the native one.
        rng = random.Random(20)
        for text in ["THE QUICK BROWN FOX", "WAVE"]:
            with self.subTest(text=text):
                keys = [rng.choice("zxcvbnio12349000iii") for _ in range(200)] + ["q"]
                frames = nativeframes(text, keys)
                self.assertEqual(len(frames), len(keys) + 1)
                self.open(text)
                for n, key in enumerate(keys):
                    self.browser.key(key)
                    self.browser.waitpictures(n + 2)
                    if self.browser.canvasdigest() != hashlib.sha1(frames[n + 1]).hexdigest():
                        self.assertcanvas(frames[n + 1], "after key %d of %r" % (n + 1, "".join(keys)))

    def test_keys_reach_the_program_as_the_other_back_ends_give_them(self):
        self.open("KEYS")
        table = [("z", [122]), ("Z", [90]), ("5", [53]), ("é", [0xC3, 0xA9]), ("€", [0xE2, 0x82, 0xAC]),
                 ("Enter", [13]), ("Escape", [27]), ("Backspace", [8]),
                 ("ArrowUp", [0x148]), ("ArrowLeft", [0x14B]), ("Home", [0x147]), ("PageDown", [0x151]),
                 ("Insert", [0x152]), ("Delete", [0x153])]
        for key, expected in table:
            with self.subTest(key=key):
                self.assertEqual(codes(key), expected)
                self.browser.key(key)
                self.assertEqual(self.browser.evaluate("run.lastkey"), expected)
        # A modifier alone is no key and draws nothing.
        before = self.browser.evaluate("run.pictures")
        self.browser.key("Shift")
        self.browser.key("z")
        self.assertEqual(self.browser.waitpictures(before + 1), before + 1)

    def test_the_browsers_own_keys_stay_the_browsers(self):
        # Reload, back, the address bar, find, print, the F keys, tabs, the
        # tools: none reaches the program, and none is stopped on its way to
        # the browser (the headless browser has no menus to act on them; the
        # page's part is to let them through).
        b = self.browser
        self.open("KEYS")
        b.evaluate("(window.prevented = [], addEventListener('keydown', (e) => ['Control', 'Alt', 'Meta', 'Shift']"
                   ".includes(e.key) || prevented.push(e.defaultPrevented)), 0)")
        before = b.evaluate("run.pictures")
        ctrl, alt, meta, shift = 2, 1, 4, 8
        for name, modifiers in [("F5", 0), ("r", ctrl), ("R", ctrl | shift), ("ArrowLeft", alt), ("l", ctrl),
                                ("f", ctrl), ("p", ctrl), ("d", ctrl), ("t", ctrl), ("c", ctrl), ("F11", 0),
                                ("F12", 0), ("F1", 0), ("Tab", ctrl), ("I", ctrl | shift), ("z", meta),
                                ("z", alt)]:
            with self.subTest(key=name, modifiers=modifiers):
                b.evaluate("run.lastkey = null, prevented.length = 0")
                b.evaluate("document.getElementById('screen').focus()")
                b.key(name, modifiers)
                self.assertEqual(b.evaluate("prevented"), [False], "the keydown let through")
                self.assertIsNone(b.evaluate("run.lastkey"), "no key to the program")
        b.key("z")
        self.assertEqual(b.waitpictures(before + 1), before + 1, "no picture for the browser's keys")

    def test_tab_and_shift_tab_move_the_focus_through_the_page(self):
        b = self.browser
        self.open("TAB")
        focused = "document.activeElement.id || document.activeElement.dataset.key || document.activeElement.textContent"
        self.assertEqual(b.evaluate(focused), "screen")
        forward = []
        while len(forward) < 12 and "z" not in forward:  # past the page's own buttons
            b.key("Tab")
            forward.append(b.evaluate(focused))
        self.assertEqual(forward[:2], ["text", "letters"])
        self.assertIn("z", forward[2:], "the key buttons are reached")
        for _ in forward:
            b.key("Tab", 8)
        self.assertEqual(b.evaluate(focused), "screen", "Shift+Tab goes back to the picture")
        self.assertEqual(b.evaluate("run.pictures"), 1, "Tab drew nothing")
        # After the run's end, Tab still moves on rather than starting a run.
        self.playandcompare("TAB", ["q"])
        b.key("Tab")
        self.assertEqual(b.evaluate(focused), "text")
        self.assertTrue(b.evaluate("run.ended"))

    def test_letters_from_the_file_field_and_a_bad_file(self):
        folder = tempfile.mkdtemp(prefix="velmora-web-letters-")
        try:
            # The second is the first file made anew and picked once more, on
            # the same page: a user who remakes letters.dat sees the new letters.
            for name, letters, keys, fresh in [("squares.dat", SQUARES.encode(), list("zciiq"), True),
                                               ("squares.dat", SQUARES.replace("#40", "#45").encode(),
                                                list("zq"), False),
                                               ("broken.dat", b"no letters here\n", [], True)]:
                with self.subTest(letters=name, fresh=fresh):
                    if fresh:
                        self.open("ABBA")
                    path = os.path.join(folder, name)
                    with open(path, "wb") as f:
                        f.write(letters)
                    b = self.browser
                    b.evaluate("window.before = run, 0")
                    b.setfiles("#letters", [path])
                    b.evaluate("new Promise((done) => { const look = () => run !== before && run.pictures >= 1 ?"
                               " done() : setTimeout(look, 2); look(); })")
                    if keys:
                        self.playandcompare("ABBA", keys, letters)
                    else:
                        frames = nativeframes("ABBA", [], letters)
                        self.assertEqual(len(frames), 1)
                        self.assertcanvas(frames[0], "a bad letters.dat")
                        self.assertTrue(b.evaluate("run.ended"))
                        # The status says so, the supplied letters are offered
                        # back, and taking them is a run in them again.
                        b.evaluate("new Promise((done) => { const look = () => "
                                   "document.getElementById('offer').hidden ? setTimeout(look, 2) : done(); look(); })")
                        self.assertIn("broken.dat", b.evaluate("document.getElementById('status').textContent"))
                        b.evaluate("window.before = run, document.getElementById('supplied').click()")
                        b.evaluate("new Promise((done) => { const look = () => run !== before && run.pictures >= 1 ?"
                                   " done() : setTimeout(look, 2); look(); })")
                        self.assertTrue(b.evaluate("document.getElementById('offer').hidden"))
                        self.playandcompare("ABBA", list("zq"))
                        b.key("c")  # and a restart after it keeps the supplied letters
                        b.waitpictures(1)
                        self.playandcompare("ABBA", list("cq"))
        finally:
            shutil.rmtree(folder)

    def test_after_q_the_picture_stays_and_a_key_or_the_text_field_starts_again(self):
        self.open("AGAIN")
        self.playandcompare("AGAIN", list("zzq"))
        last = self.browser.canvaspixels()[2]
        self.assertTrue(self.browser.evaluate("run.ended"))
        self.browser.key("Shift")  # no key: still the last picture
        self.assertEqual(self.browser.canvaspixels()[2], last)
        self.browser.key("x")      # starts a new run at its prompt
        self.browser.waitpictures(1)
        self.assertFalse(self.browser.evaluate("run.ended"))
        self.playandcompare("AGAIN", list("cq"))
        # The text field: a new word typed, Enter, and the new run's frames.
        self.browser.evaluate("(() => { const f = document.getElementById('text'); f.focus(); f.select(); })()")
        for key in "NEW":
            self.browser.key(key)
        self.browser.key("Enter")
        self.browser.waitpictures(1)
        self.assertEqual(self.browser.evaluate("new URLSearchParams(location.search).get('text')"), "NEW")
        self.playandcompare("NEW", list("bq"))

    def test_the_status_is_announced_and_the_picture_named(self):
        b = self.browser
        self.open("Grüße")
        self.assertEqual(b.evaluate("[status.getAttribute('role'), status.getAttribute('aria-live')]"
                                    .replace("status", "document.getElementById('status')")), ["status", "polite"])
        self.assertIn('"Grüße"', b.evaluate("document.getElementById('screen').getAttribute('aria-label')"))
        self.assertIn("Showing", b.evaluate("document.getElementById('status').textContent"))
        # A part of the page hears each picture, as save.js could.
        b.evaluate("(window.heard = [], velmorapage.on('picture', (r) => heard.push(r.picture.svg.length > 0)), 0)")
        self.playandcompare("Grüße", ["q"])
        self.assertEqual(b.evaluate("heard"), [True])
        b.evaluate("new Promise((done) => { const look = () => /Ended/.test(document.getElementById('status')"
                   ".textContent) ? done() : setTimeout(look, 2); look(); })")

    def test_under_the_strict_policy_nothing_is_inline(self):
        # The server sends the policy with every file (PageServer); the page
        # ran under it in every test. Here: no violation was reported, and the
        # page holds no inline script, style or handler it would block.
        b = self.browser
        self.open("CSP")
        self.assertEqual(b.evaluate("performance.getEntriesByType('navigation')[0].name.startsWith(location.origin)"),
                         True)
        self.assertEqual(b.evaluate("""(() => {
            const inline = [...document.scripts].filter((s) => !s.src).length
                + document.querySelectorAll('style, [style]:not(#screen)').length
                + [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/.test(a.name))).length;
            return inline; })()"""), 0)
        self.assertEqual(b.evaluate("getComputedStyle(document.getElementById('screen')).touchAction"), "none",
                         "the style sheet applies")
        b.key("z")
        self.assertEqual(b.waitpictures(2), 2)

    def test_a_failure_to_start_is_shown_on_the_page(self):
        b = self.browser
        status = ("new Promise((done) => { const t0 = performance.now(); const look = () => { const s = "
                  "document.getElementById('status'); s && s.classList.contains('failed') || performance.now() - t0 > "
                  "20000 ? done(s ? s.textContent : '') : setTimeout(look, 5); }; look(); })")
        # Opened as a file: the one command that serves its folder.
        b.navigate("file://" + urllib.parse.quote(os.path.abspath(PAGE)) + "/index.html")
        said = b.evaluate(status)
        self.assertIn("python3 -m http.server -d '%s/'" % os.path.abspath(PAGE), said)
        self.assertIn("cannot start from a file", said)
        # Served without a file of the program: which, and what to do.
        for missing, says in [("velmora.wasm", "velmora.wasm: 404"), ("velmora.js", "velmora.js) did not load")]:
            with self.subTest(missing=missing):
                folder = tempfile.mkdtemp(prefix="velmora-web-missing-")
                server = chromium.PageServer(folder)
                try:
                    for name in os.listdir(PAGE):
                        if name != missing:
                            shutil.copy(os.path.join(PAGE, name), folder)
                    b.navigate(server.origin + "/index.html")
                    said = b.evaluate(status)
                    self.assertIn(says, said)
                    self.assertIn("could not start" if missing == "velmora.wasm" else "missing velmora.js", said)
                    b.navigate("about:blank")
                finally:
                    server.close()
                    shutil.rmtree(folder)
        b.errors.clear()  # the browser's own report of the missing file
        b.requests.clear()

    def test_a_link_carries_the_view_and_reproduces_the_picture(self):
        b = self.browser
        self.browser.load(self.server.origin + "/index.html?text=HELLO&keys=bbcciiz")
        frames = nativeframes("HELLO", list("bbcciizx"))
        b.waitpictures(8)
        self.assertcanvas(frames[7], "the link's keys replayed")
        b.key("x")
        b.waitpictures(9)
        self.assertcanvas(frames[8], "a key after them")
        query = b.evaluate("location.search")
        self.assertEqual(urllib.parse.parse_qs(query[1:]), {"text": ["HELLO"], "keys": ["bbcciizx"]})
        # The address as it stands, opened afresh: the same picture.
        self.browser.load(b.evaluate("location.href"))
        b.waitpictures(9)
        self.assertcanvas(frames[8], "the address opened again")

    def test_the_saved_png_and_svg_are_the_headless_frames_files(self):
        b = self.browser
        keys = list("zzcciiii9b")
        self.open("SAVE")
        for n, key in enumerate(keys):
            b.key(key)
            b.waitpictures(n + 2)
        folder = tempfile.mkdtemp(prefix="velmora-web-save-")
        try:
            native = nativeframefiles("SAVE", keys, len(keys), folder)
            for kind in ("png", "svg"):
                with self.subTest(kind=kind):
                    saved = b.evaluate("""(async () => {
                        const bytes = new Uint8Array(await velmorasave.%s(run.picture).arrayBuffer());
                        let s = '';
                        for (let i = 0; i < bytes.length; i += 8192)
                            s += String.fromCharCode(...bytes.subarray(i, i + 8192));
                        return btoa(s); })()""" % kind)
                    with open(native[kind], "rb") as f:
                        theirs = f.read()
                    self.assertEqual(base64.b64decode(saved), theirs, "the headless frame's file, byte for byte")
                    self.assertIn(b"<polygon" if kind == "svg" else b"IDAT", theirs)
            # Saving asks the program nothing: the files of the last picture
            # are there after the run's end too.
            b.key("q")
            b.waitpictures(len(keys) + 2)
            self.assertTrue(b.evaluate("run.ended"))
            self.assertEqual(b.evaluate("run.picture.svg.length") > 0, True)
        finally:
            shutil.rmtree(folder)

    def savedmovies(self):
        """The run so far as the page saves it: the GIF's and the SVG's bytes."""
        saved = self.browser.evaluate("""(async () => {
            const movies = await velmoramovie.sofar();
            const text = async (blob) => { const bytes = new Uint8Array(await blob.arrayBuffer()); let s = '';
                for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
                return btoa(s); };
            return [await text(movies.gif), await text(movies.svg)]; })()""")
        return base64.b64decode(saved[0]), base64.b64decode(saved[1])

    def assertmovies(self, gif, svg, frames, waited):
        """The saved movies against the headless frames of the same keys (in
        the folder `frames`): the GIF, read by PIL, holds their pictures, and
        the SVG, played in the browser, their shapes, equal pictures in a row
        merged; each lasts as long as it was on the canvas (at least 20 ms,
        at most 2 s, the one at `waited` the pause there), the last 2 s more."""
        from PIL import Image
        pngs = sorted(glob.glob(os.path.join(frames, "frame-*.png")))
        native = []
        for path in pngs:
            with Image.open(path) as picture:
                rgb = picture.convert("RGB").tobytes()
            if not native or native[-1] != rgb:
                native.append(rgb)
        with Image.open(io.BytesIO(gif)) as movie:
            self.assertEqual(movie.info.get("loop"), 0, "the GIF loops for ever")
            pictures, delays = [], []
            for n in range(movie.n_frames):
                movie.seek(n)
                pictures.append(movie.convert("RGB").tobytes())
                delays.append(movie.info["duration"])
        self.assertEqual(len(pictures), len(native), "one GIF frame a picture")
        for n, (theirs, ours) in enumerate(zip(native, pictures)):
            self.assertTrue(theirs == ours, "GIF frame %d is not the headless picture" % n)
        shapes, total = movie_svg_test.readmovie(svg.decode())
        self.assertEqual([p[2] for p in shapes], movie_svg_test.frameshapes(sorted(glob.glob(os.path.join(frames, "frame-*.svg")))),
                         "the SVG's pictures are the headless frames' shapes")
        for times in ([d for d in delays], [p[1] for p in shapes]):
            self.assertTrue(all(20 <= t <= 2000 for t in times[:-1]), times)
            self.assertTrue(2020 <= times[-1] <= 4000, times)
            self.assertTrue(500 <= times[waited] <= 1500, "the pause on the canvas: %s" % times)
        # Played as a file opened on its own, not under the page's policy
        # (Firefox holds its animation to a page's style-src).
        folder = tempfile.mkdtemp(prefix="velmora-web-movie-")
        server = chromium.PageServer(folder, policy=None)
        try:
            with open(os.path.join(folder, "movie.svg"), "wb") as f:
                f.write(svg)
            self.assertEqual(movie_svg_test.playfailures(self.browser, server.origin + "/movie.svg", shapes, total), [])
            if "/favicon.ico" in server.paths:  # the browser's own request for an icon
                self.browser.errors = [e for e in self.browser.errors if "404" not in e]
        finally:
            server.close()
            shutil.rmtree(folder)
            self.browser.requests.clear()

    def test_the_saved_movies_hold_the_programs_pictures_with_the_pages_timing(self):
        try:
            import PIL  # noqa: F401
        except ImportError:
            self.skipTest("no PIL to read the GIF (python3-pil, scripts/install-deps.sh test)")
        b = self.browser
        # "5" redraws the picture before it: merged with it in both movies.
        first, then = list("zzc5ci"), list("ib9nq")
        self.open("THE QUICK BROWN FOX JUMPS")
        for n, key in enumerate(first):
            b.key(key)
            b.waitpictures(n + 2)
            if n == 2:
                time.sleep(0.6)  # a picture on the canvas for longer
        sofar = self.savedmovies()
        # The movies went on: the rest of the run, and the whole of it.
        for n, key in enumerate(then):
            b.key(key)
            b.waitpictures(len(first) + n + 2)
        b.evaluate("new Promise((done) => { const look = () => run.ended ? done() : setTimeout(look, 2); look(); })")
        self.assertcanvas(nativeframes("THE QUICK BROWN FOX JUMPS", first + then)[-1], "the last picture")
        whole = self.savedmovies()
        for keys, (gif, svg) in [(first, sofar), (first + then, whole)]:
            with self.subTest(keys="".join(keys)):
                folder = tempfile.mkdtemp(prefix="velmora-web-movie-native-")
                try:
                    shutil.copy(os.path.join(ROOT, "letters.dat"), folder)
                    env = {"PATH": "/usr/bin:/bin", "VELMORA_DISPLAY": "headless", "VELMORA_FRAMES": "out"}
                    subprocess.run([VELMORA, "THE QUICK BROWN FOX JUMPS"], cwd=folder, env=env, input=stdinbytes(keys),
                                   stdout=subprocess.DEVNULL, timeout=60)
                    frames = os.path.join(folder, "out")
                    # The program's own movies of these keys: the same files
                    # but for the times (100 ms each in a headless run).
                    for kind, saved in (("gif", gif), ("svg", svg)):
                        subprocess.run([VELMORA, "THE QUICK BROWN FOX JUMPS"], cwd=folder, input=stdinbytes(keys),
                                       env=dict(env, VELMORA_FRAMES="", VELMORA_MOVIE="m." + kind),
                                       stdout=subprocess.DEVNULL, timeout=60)
                        with open(os.path.join(folder, "m." + kind), "rb") as f:
                            self.assertTrue(untimed(saved) == untimed(f.read()),
                                            "the saved %s is the program's but for the times" % kind)
                    if "q" not in keys:  # the run so far ends with the picture waiting for a key
                        os.remove(sorted(glob.glob(os.path.join(frames, "frame-*.png")))[-1])
                        os.remove(sorted(glob.glob(os.path.join(frames, "frame-*.svg")))[-1])
                    self.assertmovies(gif, svg, frames, waited=3)
                finally:
                    shutil.rmtree(folder)

    def test_a_phone_by_touch_alone(self):
        # A phone, 390 x 844 CSS pixels at 3 device pixels each, touch only:
        # the picture across the width, every key a button below it, taps on
        # them and a drag and a pinch on the picture, each step one key
        # pass, every picture the native frame of those keys.
        b = self.browser
        try:
            b.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=3, mobile=True)
            b.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
            self.open("TOUCH")
            layout = b.evaluate("""(() => {
                const r = (e) => e.getBoundingClientRect();
                const c = r(document.getElementById('screen'));
                const keys = [...document.querySelectorAll('#keys button')];
                return {canvas: [c.left, c.top, c.width, c.height], wide: document.documentElement.scrollWidth,
                        keys: keys.map((k) => k.dataset.key).join(''),
                        below: keys.every((k) => r(k).top >= c.bottom && r(k).right <= 390 && r(k).width >= 40)};
            })()""")
            self.assertEqual(layout["canvas"][2:], [390, 292.5], "the picture takes the width")
            self.assertEqual(layout["wide"], 390, "nothing wider than the screen")
            self.assertEqual(layout["keys"], "zxcvbnio12349 0rq".replace(" ", ""))
            self.assertTrue(layout["below"], "every key a finger-sized button below the picture")
            for width, height in [(320, 568), (844, 390), (568, 320)]:
                with self.subTest(width=width, height=height):
                    b.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=3,
                           mobile=True)
                    fits = b.evaluate("""new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
                        const c = document.getElementById('screen').getBoundingClientRect();
                        done([document.documentElement.scrollWidth, c.right <= innerWidth, c.width >= 0.45 * innerWidth]);
                    })))""")
                    self.assertEqual(fits, [width, True, True])
            b.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=3, mobile=True)
            taps = list("zcii9")
            drag = list("bbb")     # 3 steps right
            lift = list("cc")      # 2 steps up
            pinch = list("ii")     # drawn apart by 1.25 twice
            frames = nativeframes("TOUCH", taps + drag + lift + pinch)
            for n, key in enumerate(taps):
                where = b.evaluate("(() => { const k = document.querySelector('#keys button[data-key=\"%s\"]');"
                                   " k.scrollIntoView({block: 'center'}); const r = k.getBoundingClientRect();"
                                   " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % key)
                self.touch("touchStart", [where])
                self.touch("touchEnd", [])
                self.assertEqual(b.waitpictures(n + 2), n + 2)
                self.assertcanvas(frames[n + 1], "after the button %r" % key)
            middle = b.evaluate("(() => { const c = document.getElementById('screen'); c.scrollIntoView();"
                                " const r = c.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
            x, y = middle
            self.touch("touchStart", [[x - 40, y]])
            for step in range(1, 16):  # 75 CSS pixels right, 5 at a time: 3 steps of 24
                self.touch("touchMove", [[x - 40 + 5 * step, y]])
            self.touch("touchEnd", [])
            self.assertEqual(b.waitpictures(len(taps) + 4), len(taps) + 4)
            self.assertcanvas(frames[len(taps) + 3], "after the drag")
            self.touch("touchStart", [[x, y + 30]])
            for step in range(1, 11):  # 50 CSS pixels up: 2 steps
                self.touch("touchMove", [[x, y + 30 - 5 * step]])
            self.touch("touchEnd", [])
            self.assertEqual(b.waitpictures(len(taps) + 6), len(taps) + 6)
            self.assertcanvas(frames[len(taps) + 5], "after the drag up")
            scroll = b.evaluate("scrollY")
            spread = 40
            self.touch("touchStart", [[x - spread, y], [x + spread, y]])
            for _ in range(12):  # 40 to 64 each side: 1.6 times as far apart
                spread += 2
                self.touch("touchMove", [[x - spread, y], [x + spread, y]])
            self.touch("touchEnd", [])
            self.assertEqual(b.waitpictures(len(taps) + 8), len(taps) + 8)
            self.assertcanvas(frames[-1], "after the pinch")
            self.assertEqual(b.evaluate("scrollY"), scroll, "the page did not move under the gestures")
            self.assertEqual(b.evaluate("visualViewport.scale"), 1, "nor zoom")
        finally:
            b.call("Emulation.setTouchEmulationEnabled", enabled=False)
            b.call("Emulation.clearDeviceMetricsOverride")

    def touch(self, kind, points):
        self.browser.call("Input.dispatchTouchEvent", type=kind,
                          touchPoints=[{"x": p[0], "y": p[1], "id": n} for n, p in enumerate(points)])

    def test_after_one_visit_the_page_reloads_and_runs_offline(self):
        # A copy of the page on a server of its own: changed once it has been
        # visited (the new one is served), then the server closed: no network.
        folder = tempfile.mkdtemp(prefix="velmora-web-offline-")
        server = chromium.PageServer(folder)
        b = self.browser
        title = "document.title"
        try:
            for name in os.listdir(PAGE):
                shutil.copy(os.path.join(PAGE, name), folder)
            b.load(server.origin + "/index.html?text=AWAY")
            self.assertEqual(b.evaluate("new Promise((done) => { const look = () => { const c = navigator.serviceWorker"
                                        ".controller; c && c.state === 'activated' ? done(c.state) : setTimeout(look, 5);"
                                        " }; look(); })"), "activated")
            manifest = b.evaluate("fetch(document.querySelector('link[rel=manifest]').href).then((r) => r.json())")
            self.assertEqual([i["src"] for i in manifest["icons"]], ["icon.svg"])
            with open(os.path.join(folder, "index.html")) as f:
                page = f.read()
            with open(os.path.join(folder, "index.html"), "w") as f:
                f.write(page.replace("<title>VELMORA</title>", "<title>VELMORA, changed</title>"))
            # Its time a second on at least, as a server tells a change by it.
            later = os.stat(os.path.join(folder, "index.html")).st_mtime + 5
            os.utime(os.path.join(folder, "index.html"), (later, later))
            b.load(b.evaluate("location.href"))
            self.assertEqual(b.evaluate(title), "VELMORA, changed", "a changed file is served once it can be")
        finally:
            server.close()
            shutil.rmtree(folder)
            b.requests.clear()
        try:
            b.load(b.evaluate("location.href"))
            self.assertEqual(b.evaluate(title), "VELMORA, changed", "the file as it was last fetched")
            self.playandcompare("AWAY", list("zcbq"))
        finally:
            b.errors.clear()  # the refused connections the service worker fell back from
            b.requests.clear()

    def test_the_icon_is_the_programs_own_letter_and_the_page_installs(self):
        # The icon is the frame's SVG the program writes for V zoomed and
        # turned (scripts/pictures.sh), seen through a square.
        folder = tempfile.mkdtemp(prefix="velmora-web-icon-")
        try:
            shutil.copy(os.path.join(ROOT, "letters.dat"), folder)
            env = {"PATH": "/usr/bin:/bin", "VELMORA_DISPLAY": "headless", "VELMORA_FRAMES": "out"}
            subprocess.run([VELMORA, "V"], cwd=folder, env=env, input=b"iiiiiiiiiiiiiiinncc9999",
                           stdout=subprocess.DEVNULL, timeout=60)
            with open(os.path.join(folder, "out", "frame-00023.svg")) as f:
                frame = f.read().split("\n", 1)
        finally:
            shutil.rmtree(folder)
        with open(os.path.join(PAGE, "icon.svg")) as f:
            icon = f.read().split("\n", 1)
        self.assertEqual(icon[1], frame[1])
        self.assertIn("<polygon", icon[1])
        self.assertIn('viewBox="244 152 180 180"', icon[0])
        # With it, the page can be installed as an app, as the browser judges.
        self.open("APP")
        self.assertEqual(self.browser.call("Page.getInstallabilityErrors")["installabilityErrors"], [])

    def test_the_canvas_is_scaled_by_the_largest_whole_factor_nearest_pixel(self):
        b = self.browser
        for width, height, factor in [(1700, 1100, 2), (2300, 1500, 3), (1000, 800, 1)]:
            with self.subTest(width=width, height=height):
                b.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                       mobile=False)
                self.open("SCALE")
                b.key("z")
                b.waitpictures(2)
                box = b.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                                 " return [r.x, r.y, r.width, r.height, getComputedStyle(document.getElementById("
                                 "'screen')).imageRendering]; })()")
                self.assertEqual(box[2:], [640 * factor, 480 * factor, "pixelated"])
                shot = b.call("Page.captureScreenshot", format="png",
                              clip={"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1})["data"]
                # The screenshot, decoded by the browser, against the canvas: each
                # screen pixel a factor x factor block of its own colour.
                wrong = b.evaluate("""(async () => {
                    const bytes = Uint8Array.from(atob('%s'), (c) => c.charCodeAt(0));
                    const shot = await createImageBitmap(new Blob([bytes], {type: 'image/png'}));
                    const k = %d, c = document.getElementById('screen');
                    const read = (source, w, h) => { const t = document.createElement('canvas'); t.width = w;
                        t.height = h; const g = t.getContext('2d', {willReadFrequently: true});
                        g.drawImage(source, 0, 0); return g.getImageData(0, 0, w, h).data; };
                    if (shot.width !== 640 * k || shot.height !== 480 * k) return -1;
                    const s = read(shot, shot.width, shot.height), p = read(c, 640, 480);
                    let wrong = 0;
                    for (let y = 0; y < shot.height; y++)
                        for (let x = 0; x < shot.width; x++) {
                            const i = 4 * (y * shot.width + x), j = 4 * (((y / k) | 0) * 640 + ((x / k) | 0));
                            if (s[i] !== p[j] || s[i + 1] !== p[j + 1] || s[i + 2] !== p[j + 2]) wrong++;
                        }
                    return wrong;
                })()""" % (shot, factor))
                self.assertEqual(wrong, 0, "screenshot pixels that are not their screen pixel's block")
        b.call("Emulation.clearDeviceMetricsOverride")


class FirefoxPage(Page):
    """The same in headless Firefox ESR through WebDriver BiDi, but for what
    needs DevTools (touch and device emulation, screenshots) or no browser."""

    test_a_phone_by_touch_alone = None
    test_the_canvas_is_scaled_by_the_largest_whole_factor_nearest_pixel = None
    test_the_icon_is_the_programs_own_letter_and_the_page_installs = None

    @classmethod
    def setUpClass(cls):
        if not shutil.which("firefox-esr"):
            raise unittest.SkipTest("no firefox-esr on this machine (scripts/install-deps.sh test installs it)")
        import firefox
        cls.newbrowser = firefox.Firefox
        super().setUpClass()


if __name__ == "__main__":
    unittest.main()
