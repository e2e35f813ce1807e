"""The animated SVG that VELMORA_MOVIE makes, played by headless Chromium:
at the middle of each picture's time, in the first pass and in the second
(the movie loops), that picture's group is the only one shown.

usage: movie_svg_test.py VELMORA LETTERS.DAT; ends with 77 (skipped) where
Chromium is not installed."""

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


def main():
    if not shutil.which("chromium"):
        print("chromium is not installed")
        return 77
    program, letters = sys.argv[1:3]
    folder = tempfile.mkdtemp(prefix="velmora-movie-")
    try:
        shutil.copy(letters, folder)
        env = dict(os.environ, VELMORA_DISPLAY="headless", VELMORA_MOVIE="hello.svg")
        subprocess.run([program, "HELLO"], input=b"iiiiibbbcc99999zaaq", cwd=folder, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        svg = open(os.path.join(folder, "hello.svg")).read()
        times = [(int(b), int(d)) for b, d in re.findall(r'begin="clock\.begin\+([0-9]+)ms" dur="([0-9]+)ms"', svg)]
        total = int(re.search(r'<animate id="clock"[^>]* dur="([0-9]+)ms"', svg).group(1))
        assert times and total == times[-1][0] + times[-1][1], (times, total)
        server = chromium.PageServer(folder)
        browser = chromium.Chromium()
        failures = 0
        try:
            since = len(browser.events)
            browser.call("Page.navigate", url=server.origin + "/hello.svg")
            browser.wait("Page.loadEventFired", since)
            for loop in (0, 1):
                for n, (begin, length) in enumerate(times):
                    at = (loop * total + begin + length / 2) / 1000
                    shown = browser.evaluate(SHOWN % at)
                    if shown != [n]:
                        print("FAIL: at %.3f s the groups shown are %s, not [%d]" % (at, shown, n))
                        failures += 1
            for error in browser.errors:
                if "404" in error and "/favicon.ico" in server.paths:
                    continue  # the browser's own request for an icon
                print("FAIL: the page said: %s" % error)
                failures += 1
        finally:
            browser.close()
            server.close()
        print("%d pictures over %d ms, twice: %s" % (len(times), total, "failed" if failures else "each alone at its time"))
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
