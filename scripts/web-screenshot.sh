#!/usr/bin/env bash
# Writes a PNG of the web editor showing a document: serves build/web on the loopback address, opens the page in
# headless Chromium with ?doc= pointing at the document, waits until it is shown, opens an operation's panel from its
# menu (its live preview on the current layer) and photographs the page.
#   scripts/web-screenshot.sh [DOCUMENT.vex] [OUTPUT.png] [--width PIXELS] [--panel MENU/ITEM | --no-panel]
#                             [--layer N]
# Defaults: samples/brick-wall.vex, docs/web-screenshot.png, 1280 pixels wide, the Color menu's Hue/Saturation panel
# on layer 1. Builds the page first when it is missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
positional=() width=1280 panel="Color/Hue/Saturation..." layer=1
while [ $# -gt 0 ]; do
  case $1 in
    --width) width=$2; shift 2 ;;
    --panel) panel=$2; shift 2 ;;
    --no-panel) panel=; shift ;;
    --layer) layer=$2; shift 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
document=$(readlink -f "${positional[0]:-$root/samples/brick-wall.vex}")
output=${positional[1]:-$root/docs/web-screenshot.png}
page=${OMBREL_WEB_PAGE:-$root/build/web}  # the built page (OMBREL_WEB_PAGE: another build of it)
[ -f "$page/ombrel.wasm" ] || bash "$root/scripts/build-web.sh" >/dev/null
mkdir -p "$(dirname "$output")"
python3 - "$root" "$page" "$document" "$output" "$width" "$panel" "$layer" <<'PY'
import json, os, shutil, sys, tempfile, time
root, page, document, output, width, panel, layer = sys.argv[1:]
width, layer = int(width), int(layer)
sys.path.insert(0, os.path.join(root, 'tests', 'web'))
from chromium import Browser, StaticServer

def wait(browser, expression, what):
    deadline = time.monotonic() + 120
    while not browser.evaluate(expression):
        if time.monotonic() > deadline:
            sys.exit(f'web-screenshot: {what}')
        time.sleep(0.05)

site = tempfile.mkdtemp(prefix='ombrel-web-shot-')
try:
    shutil.copytree(page, site, dirs_exist_ok=True)
    shutil.copy(document, site)
    server = StaticServer(site)
    height = 760 if width >= 800 else 1500
    browser = Browser(window=(width, height))
    try:
        browser.send('Emulation.setDeviceMetricsOverride', {'width': width, 'height': height, 'deviceScaleFactor': 1,
                                                            'mobile': False})
        browser.navigate(server.url + 'index.html?doc=' + os.path.basename(document))
        wait(browser, 'document.body.dataset.finished !== "0" && !document.body.hasAttribute("data-busy")',
             'the page did not show the document')
        error = browser.evaluate('(e => e.hidden ? "" : e.textContent)(document.querySelector("#error"))')
        if error:
            sys.exit(f'web-screenshot: {error}')
        browser.key(str(layer), text=str(layer))
        if panel:
            title, caption = panel.split('/', 1)
            browser.click('#menus summary', browser.evaluate(
                f'[...document.querySelectorAll("#menus summary")].findIndex(e => e.textContent === {json.dumps(title)})'))
            index = browser.evaluate(f'[...document.querySelectorAll("#menus details[open] button")].findIndex('
                                     f'e => e.firstChild.textContent === {json.dumps(caption)})')
            if index < 0:
                sys.exit(f'web-screenshot: no item {caption} in the menu {title}')
            browser.click('#menus details[open] button', index)
            wait(browser, 'document.body.dataset.previews > 0 && !document.body.hasAttribute("data-busy")',
                 'the panel showed no preview')
            # A value moved, as a user would, so that the preview shows a change.
            browser.evaluate('''(() => {
                const slider = document.querySelector('#controls input[type=range]');
                if (!slider) return;
                slider.value = Math.round((+slider.min + 2 * +slider.max) / 3);
                slider.dispatchEvent(new Event('input'));
            })()''')
            wait(browser, 'document.body.dataset.previews > 1 && !document.body.hasAttribute("data-busy")',
                 'the panel showed no second preview')
        time.sleep(0.2)
        browser.screenshot(output)
    finally:
        browser.close()
        server.close()
finally:
    shutil.rmtree(site, ignore_errors=True)
print(output)
PY
