"""The README's pictures of the web page: the page in headless Chromium,
HELLO zoomed and turned by real keys, the whole page captured, on a desktop
screen and on a phone (390 x 844, touch, the keys given by its buttons).

  python3 scripts/webshot.py [page folder] [picture] [phone picture]
  (build-web/web, docs/web.png, docs/web-phone.png)"""

import base64
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import chromium  # noqa: E402

page = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-web", "web")
picture = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs", "web.png")
phone = sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, "docs", "web-phone.png")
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
    # A phone, at one device pixel a CSS pixel to keep the picture small.
    browser.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=1, mobile=True)
    browser.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
    browser.load(server.origin + "/index.html?text=HELLO")
    browser.evaluate("(() => { for (const k of '%s') document.querySelector('#keys button[data-key=\"' + k + '\"]')"
                     ".click(); })()" % keys)
    browser.waitpictures(1 + len(keys))
    shot = browser.call("Page.captureScreenshot", format="png")["data"]
    with open(phone, "wb") as f:
        f.write(base64.b64decode(shot))
finally:
    browser.close()
    server.close()
