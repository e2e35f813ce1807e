"""The web page's figures in headless Chromium, each beside its target: the
size of the page with its .js and .wasm, the start-up time (navigation to
the prompt's picture on the canvas) and the time from a key to the canvas
changed (the keydown event's time stamp to the picture put on the canvas,
measured in the page), over many real key events.

  python3 bench/web_bench.py [page folder, build-web/web by default]"""

import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import chromium  # noqa: E402

page = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-web", "web")
files = sorted(os.listdir(page))  # the program and the page's own files: everything served
sizes = {f: os.path.getsize(os.path.join(page, f)) for f in files}
total = sum(sizes.values())
print("page size: %d bytes (%s)   target < 1 MB (1048576)   %s"
      % (total, ", ".join("%s %d" % kv for kv in sizes.items()), "ok" if total < 1 << 20 else "OVER"))

server = chromium.PageServer(page)
browser = chromium.Chromium()
status = 0
try:
    starts = []
    for _ in range(10):
        browser.load(server.origin + "/index.html?text=HELLO%20WORLD")
        starts.append(browser.evaluate("run.shown"))
    print("start-up (navigation to the prompt on the canvas): median %.1f ms, min %.1f, max %.1f over %d loads"
          % (statistics.median(starts), min(starts), max(starts), len(starts)))

    browser.evaluate("document.getElementById('screen').addEventListener('keydown', "
                     "(e) => { window.keyat = e.timeStamp; }, true), 0")
    latencies, roundtrips = [], []
    keys = "zcbiixvn9012340" * 14
    for n, key in enumerate(keys):
        began = time.monotonic()
        browser.key(key)
        browser.waitpictures(n + 2)
        roundtrips.append((time.monotonic() - began) * 1000)
        latencies.append(browser.evaluate("run.shown - window.keyat"))
    median = statistics.median(latencies)
    print("key to canvas (keydown to the picture on the canvas): median %.2f ms, 90%% %.2f, max %.2f over %d keys"
          "   target median <= 20 ms   %s"
          % (median, sorted(latencies)[len(latencies) * 9 // 10], max(latencies), len(latencies),
             "ok" if median <= 20 else "OVER"))
    print("key through the DevTools protocol and back (dispatch to the picture seen): median %.2f ms"
          % statistics.median(roundtrips))
    if median > 20 or total >= 1 << 20:
        status = 1
finally:
    browser.close()
    server.close()
sys.exit(status)
