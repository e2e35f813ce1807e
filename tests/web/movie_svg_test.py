"""The animated SVG that VELMORA_MOVIE makes, played by headless Chromium:
at the middle of each picture's time, in the first pass and in the second
(the movie loops), that picture's group is the only one shown, and the
pictures are the headless SVG frames' shapes, equal ones in a row merged.
The page test (page_test.py) checks the page's saved SVG with the same
functions.

usage: movie_svg_test.py VELMORA LETTERS.DAT; ends with 77 (skipped) where
Chromium is not installed."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402

SHOWN = """(() => { const svg = document.documentElement; svg.pauseAnimations(); svg.setCurrentTime(%f);
  return Array.from(document.querySelectorAll('g')).flatMap((g, i) => getComputedStyle(g).display == 'none' ? [] : [i]);
})()"""
HEAD = re.compile(r'\A<svg [^>]*>\n<rect x="0" y="0" width="640" height="480" fill="#000000"/>\n')


def readmovie(svg):
    """The movie's pictures, each (its start, its time, its shapes), in ms,
    and the whole movie's length; an AssertionError where the file is not
    one such movie."""
    head = HEAD.match(svg)
    assert head, "the headless frame's head"
    group = re.compile(r'<g display="none"><set attributeName="display" to="inline" begin="clock\.begin\+([0-9]+)ms" '
                       r'dur="([0-9]+)ms"/>\n(.*?)</g>\n', re.S)
    pictures, at = [], head.end()
    for g in group.finditer(svg, at):
        assert g.start() == at, "nothing between the pictures"
        pictures.append((int(g.group(1)), int(g.group(2)), g.group(3)))
        at = g.end()
    clock = re.compile(r'<rect width="0" height="0"><animate id="clock" attributeName="width" from="0" to="0" '
                       r'begin="0s;clock\.end" dur="([0-9]+)ms"/></rect>\n</svg>\n\Z')
    end = clock.match(svg, at)
    assert pictures and end, "pictures, then the clock and the end"
    total = int(end.group(1))
    assert all(b == (p[0] + p[1] if p else 0) for p, (b, _, _) in zip([None] + pictures, pictures)), \
        "each picture starts as the one before ends"
    assert total == pictures[-1][0] + pictures[-1][1], (pictures[-1][:2], total)
    return pictures, total


def frameshapes(frames):
    """The shapes of headless SVG frames (files), equal ones in a row once."""
    shapes = []
    for path in frames:
        with open(path) as f:
            frame = f.read()
        head = HEAD.match(frame)
        assert head and frame.endswith("</svg>\n"), path
        inner = frame[head.end():-len("</svg>\n")]
        if not shapes or shapes[-1] != inner:
            shapes.append(inner)
    return shapes


def playfailures(browser, url, pictures, total):
    """Plays the movie at url: what is wrong where, at the middle of each
    picture's time in the first and the second pass, that picture is not
    the only one shown."""
    browser.navigate(url)
    failures = []
    for loop in (0, 1):
        for n, (begin, length, _) in enumerate(pictures):
            at = (loop * total + begin + length / 2) / 1000
            shown = browser.evaluate(SHOWN % at)
            if shown != [n]:
                failures.append("at %.3f s the groups shown are %s, not [%d]" % (at, shown, n))
    return failures


def main():
    if not shutil.which("chromium"):
        print("chromium is not installed")
        return 77
    program, letters = sys.argv[1:3]
    folder = tempfile.mkdtemp(prefix="velmora-movie-")
    try:
        shutil.copy(letters, folder)
        env = dict(os.environ, VELMORA_DISPLAY="headless", VELMORA_MOVIE="hello.svg", VELMORA_FRAMES="out")
        subprocess.run([program, "HELLO"], input=b"iiiiibbbcc99999zaaq", cwd=folder, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "hello.svg")) as f:
            pictures, total = readmovie(f.read())
        failures = []
        if [p[2] for p in pictures] != frameshapes(sorted(glob.glob(os.path.join(folder, "out", "frame-*.svg")))):
            failures.append("the pictures are not the headless frames' shapes")
        server = chromium.PageServer(folder)
        browser = chromium.Chromium()
        try:
            failures += playfailures(browser, server.origin + "/hello.svg", pictures, total)
            for error in browser.errors:
                if "404" in error and "/favicon.ico" in server.paths:
                    continue  # the browser's own request for an icon
                failures.append("the page said: %s" % error)
        finally:
            browser.close()
            server.close()
        for failure in failures:
            print("FAIL: " + failure)
        print("%d pictures over %d ms, twice: %s" % (len(pictures), total, "failed" if failures else "each alone at its time"))
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
