#!/usr/bin/env python3
"""The web bundle as its user serves it: unzipped into a scratch folder, served as it is, and every sample opened by
link (index.html?doc=samples/NAME.vex) in headless Chromium. The six views must equal the native ombrel-render's
layers composited over the checkerboard, byte for byte, as in the page's own test, and the footer names the version.

  web_bundle.py BUNDLE.zip NATIVE_BUILD WORK
"""

import os
import shutil
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
from chromium import Browser, StaticServer  # noqa: E402
from page_test import Expected, Page, Tools, assert_views  # noqa: E402


def main(bundle, native, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with zipfile.ZipFile(bundle) as archive:
        archive.extractall(work)
    tops = os.listdir(work)
    assert len(tops) == 1, f'the bundle holds {tops}, not one folder'
    site = os.path.join(work, tops[0])
    version = tops[0][len('ombrel-web-'):]
    samples = sorted(f for f in os.listdir(os.path.join(site, 'samples')) if f.endswith('.vex'))
    assert samples, 'no samples in the bundle'
    tools = Tools(native, tempfile.mkdtemp(dir=work))
    server = StaticServer(site)
    browser = Browser(log_path=os.path.join(work, 'chromium.log'))
    try:
        page = Page(browser, server, tempfile.mkdtemp(dir=work))
        for name in samples:
            page.open_link('samples/' + name)
            error = page.error()
            assert error is None, f'{name}: {error}'
            assert_views(page, Expected(tools, os.path.join(site, 'samples', name)))
            print(f'{name}: six views as ombrel-render computes them', flush=True)
        footer = page.evaluate('document.querySelector("footer").textContent')
        assert f'Ombrel {version}' in footer, f'the footer says "{footer}"'
        print(f'footer: {footer.strip()}')
    finally:
        browser.close()
        server.close()


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
