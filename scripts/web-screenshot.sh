#!/usr/bin/env bash
# Writes a PNG of the web page showing a document: serves build/web on the loopback address, opens the page in
# headless Chromium with ?doc= pointing at the document, waits until it is shown and photographs the page.
#   scripts/web-screenshot.sh [DOCUMENT.vex] [OUTPUT.png]
# Defaults: samples/brick-wall.vex and docs/web-screenshot.png. Builds the page first when it is missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
document=$(readlink -f "${1:-$root/samples/brick-wall.vex}")
output=${2:-$root/docs/web-screenshot.png}
[ -f "$root/build/web/ombrel.js" ] || bash "$root/scripts/build-web.sh" >/dev/null
mkdir -p "$(dirname "$output")"
python3 - "$root" "$document" "$output" <<'PY'
import os, shutil, sys, tempfile, time
root, document, output = sys.argv[1:]
sys.path.insert(0, os.path.join(root, 'tests', 'web'))
from chromium import Browser, StaticServer

site = tempfile.mkdtemp(prefix='ombrel-web-shot-')
try:
    shutil.copytree(os.path.join(root, 'build', 'web'), site, dirs_exist_ok=True)
    shutil.copy(document, site)
    server = StaticServer(site)
    browser = Browser(window=(1280, 660))
    try:
        browser.send('Emulation.setDeviceMetricsOverride', {'width': 1280, 'height': 660, 'deviceScaleFactor': 1,
                                                            'mobile': False})
        browser.navigate(server.url + 'index.html?doc=' + os.path.basename(document))
        deadline = time.monotonic() + 120
        while browser.evaluate('document.body.dataset.finished') == '0':
            if time.monotonic() > deadline:
                sys.exit('web-screenshot: the page did not show the document')
            time.sleep(0.05)
        error = browser.evaluate('(e => e.hidden ? "" : e.textContent)(document.querySelector("#error"))')
        if error:
            sys.exit(f'web-screenshot: {error}')
        browser.screenshot(output)
    finally:
        browser.close()
        server.close()
finally:
    shutil.rmtree(site, ignore_errors=True)
print(output)
PY
