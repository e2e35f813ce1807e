"""The README's picture of the web page: the page in headless Chromium,
HELLO zoomed and turned by real keys, the whole page captured.

  python3 scripts/webshot.py [page folder] [picture]   (build-web/web, docs/web.png)"""

import base64
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import chromium  # noqa: E402

page = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-web", "web")
picture = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs", "web.png")
server = chromium.PageServer(page)
browser = chromium.Chromium()
try:
    # Room for the screen at its own size beside the keys.
    browser.call("Emulation.setDeviceMetricsOverride", width=960, height=560, deviceScaleFactor=1, mobile=False)
    browser.load(server.origin + "/index.html?text=HELLO")
    keys = "iiiiibbbcc99999z"
    for key in keys:
        browser.key(key)
    browser.waitpictures(1 + len(keys))
    shot = browser.call("Page.captureScreenshot", format="png")["data"]
    with open(picture, "wb") as f:
        f.write(base64.b64decode(shot))
finally:
    browser.close()
    server.close()
