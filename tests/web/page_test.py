#!/usr/bin/env python3
"""The web page in headless Chromium, checked against the command-line tools.

For every sample document and a set of random ones, opened by link (?doc=URL), by the file picker, by dropping or as
recipe text: the six views the page draws, read back from its canvases, equal ombrel-render's layers composited over
the checkerboard (computed here, independently), byte for byte; the records listed equal ombrel-render --info; a
downloaded layer PNG holds ombrel-render's pixels; the large view is the layer's view tiled 2 x 2. Refused documents
and texts show the tools' one-line reason and leave the last good document on view. A long replay reports progress
while the page keeps answering, and a newer document replaces it.

  page_test.py --page build/web --tools build/linux [--random 16] [--seed 12]

Prints one line per check and ends with "N passed, N failed"; exits non-zero on any failure.
"""

import argparse
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Browser, ProtocolError, StaticServer  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
SIZE = 256
LAYER_BYTES = SIZE * SIZE * 4

# Reads canvases back as base64 text: getImageData gives R, G, B, A bytes, rows top first.
READ_CANVASES = '''(selector => [...document.querySelectorAll(selector)].map(canvas => {
  const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}))'''


# --- what the tools say -----------------------------------------------------------------------------------------

def run(args):
    return subprocess.run(args, capture_output=True, text=True)


class Tools:
    def __init__(self, build, scratch):
        self.render_tool = os.path.join(build, 'tools', 'ombrel-render')
        self.recipe_tool = os.path.join(build, 'tools', 'ombrel-recipe')
        self.scratch = scratch

    def render(self, document):
        """ombrel-render's six layers of the document: raw 0xAARRGGBB words (bytes B, G, R, A)."""
        out = tempfile.mkdtemp(dir=self.scratch)
        result = run([self.render_tool, document, '-o', out, '--format', 'raw'])
        if result.returncode != 0:
            raise RuntimeError(f'ombrel-render {document}: {result.stderr.strip()}')
        layers = []
        for i in range(6):
            with open(os.path.join(out, f'layer{i + 1}.raw'), 'rb') as f:
                layers.append(f.read())
        shutil.rmtree(out)
        return layers

    def info(self, document):
        result = run([self.render_tool, document, '--info'])
        if result.returncode != 0:
            raise RuntimeError(f'ombrel-render --info {document}: {result.stderr.strip()}')
        return result.stdout

    def refusal(self, document):
        """The reason ombrel-render gives for refusing the document, without its program name and path."""
        result = run([self.render_tool, document, '--info'])
        prefix = f'ombrel-render: {document}: '
        if result.returncode != 2 or not result.stderr.startswith(prefix):
            raise RuntimeError(f'ombrel-render did not refuse {document}: {result.returncode} {result.stderr!r}')
        return result.stderr[len(prefix):].rstrip('\n')

    def compile(self, text_path, document):
        result = run([self.recipe_tool, text_path, '-o', document])
        if result.returncode != 0:
            raise RuntimeError(f'ombrel-recipe {text_path}: {result.stderr.strip()}')

    def text_refusal(self, text_path):
        result = run([self.recipe_tool, text_path, '-o', os.path.join(self.scratch, 'never-written.vex')])
        prefix = f'ombrel-recipe: {text_path}: '
        if result.returncode != 2 or not result.stderr.startswith(prefix):
            raise RuntimeError(f'ombrel-recipe did not refuse {text_path}: {result.returncode} {result.stderr!r}')
        return result.stderr[len(prefix):].rstrip('\n')


# Each colour channel over the 8 x 8 checkerboard: (c * a + b * (255 - a)) >> 8, b = 255 on cells where
# (x >> 3) + (y >> 3) is even and 192 on the others; the view is opaque. Tables by (alpha, cell).
BLEND = [bytes((c * a + b * (255 - a)) >> 8 for c in range(256)) for a in range(256) for b in (255, 192)]
CELLS = [((x >> 3) + (y >> 3)) & 1 for y in range(SIZE) for x in range(SIZE)]


def view_of(raw):
    """The RGBA bytes a view shows for a raw layer (bytes B, G, R, A)."""
    keys = [a * 2 + cell for a, cell in zip(raw[3::4], CELLS)]
    out = bytearray(LAYER_BYTES)
    for channel, offset in ((0, 2), (1, 1), (2, 0)):
        out[channel::4] = bytes(BLEND[k][c] for k, c in zip(keys, raw[offset::4]))
    out[3::4] = b'\xff' * (SIZE * SIZE)
    return bytes(out)


def rgba_of(raw):
    out = bytearray(raw)
    out[0::4], out[2::4] = raw[2::4], raw[0::4]
    return bytes(out)


def tiled(view):
    """The 512 x 512 RGBA picture of 2 x 2 copies of a view."""
    rows = [view[y * SIZE * 4:(y + 1) * SIZE * 4] * 2 for y in range(SIZE)]
    return b''.join(rows) * 2


def decode_png(data):
    """RGBA bytes of an 8-bit RGBA PNG (any row filters); checks the signature, chunk CRCs and the header."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG file'
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f'bad CRC in {kind}'
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    assert header == (SIZE, SIZE, 8, 6, 0, 0, 0), f'header {header}'
    raw = zlib.decompress(idat)
    stride = SIZE * 4
    out = bytearray()
    previous = bytearray(stride)
    for y in range(SIZE):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
            else:
                assert kind == 0, f'row filter {kind}'
        out += row
        previous = row
    return bytes(out)


class Expected:
    def __init__(self, tools, document):
        self.layers = tools.render(document)
        self.views = [view_of(raw) for raw in self.layers]
        self.records = tools.info(document)


# --- what the page shows -----------------------------------------------------------------------------------------

class Page:
    def __init__(self, browser, server, downloads):
        self.browser = browser
        self.server = server
        self.downloads = downloads
        browser.send('Browser.setDownloadBehavior', {'behavior': 'allowAndName', 'downloadPath': downloads,
                                                     'eventsEnabled': True}, browser=True)

    def evaluate(self, expression):
        return self.browser.evaluate(expression)

    def finished(self):
        return int(self.evaluate('document.body.dataset.finished'))

    def wait_finished(self, before, timeout=180):
        deadline = time.monotonic() + timeout
        while self.finished() <= before:
            if time.monotonic() > deadline:
                raise AssertionError('the page did not finish opening the document')
            time.sleep(0.03)

    def load(self, query=''):
        self.browser.navigate(self.server.url + 'index.html' + query)
        self.wait_finished(0)

    def open_link(self, relative):
        self.load('?doc=' + urllib.parse.quote(relative))
        return relative

    def _file_input(self):
        return self.browser.send('Runtime.evaluate', {'expression': 'document.querySelector("#file")'})[
            'result']['objectId']

    def open_picker(self, path):
        before = self.finished()
        self.browser.send('DOM.setFileInputFiles', {'files': [path], 'objectId': self._file_input()})
        self.wait_finished(before)
        return os.path.basename(path)

    def open_drop(self, path):
        before = self.finished()
        data = {'items': [], 'files': [path], 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.browser.send('Input.dispatchDragEvent', {'type': kind, 'x': 300, 'y': 300, 'data': data})
        self.wait_finished(before)
        return os.path.basename(path)

    def open_text(self, text):
        before = self.finished()
        self.evaluate(f'document.querySelector("#recipe").value = {json.dumps(text)}')
        self.browser.click('#render')
        self.wait_finished(before)
        return 'recipe text'

    def views(self):
        return [base64.b64decode(v) for v in self.evaluate(READ_CANVASES + '("#views canvas")')]

    def large_view(self):
        return base64.b64decode(self.evaluate(READ_CANVASES + '("#large canvas")')[0])

    def records(self):
        return self.evaluate('document.querySelector("#records").textContent')

    def error(self):
        return self.evaluate('(e => e.hidden ? null : e.textContent)(document.querySelector("#error"))')

    def name(self):
        return self.evaluate('document.querySelector("#name").textContent')

    def fetch_link(self, selector):
        """The bytes behind a link of the page (a blob: URL)."""
        text = self.evaluate(f'''fetch(document.querySelector({json.dumps(selector)}).href)
            .then(r => r.arrayBuffer()).then(b => {{
              const bytes = new Uint8Array(b);
              let s = '';
              for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
              return btoa(s);
            }})''')
        return base64.b64decode(text)

    def download(self, selector, index):
        """Clicks a download button with the mouse; returns the suggested file name and the file's bytes."""
        self.browser.forget_events()
        self.browser.click(selector, index)
        begin = self.browser.wait_event('Browser.downloadWillBegin', timeout=30)
        done = self.browser.wait_event('Browser.downloadProgress',
                                       lambda p: p['guid'] == begin['guid'] and p['state'] != 'inProgress',
                                       timeout=30)
        assert done['state'] == 'completed', f'download {done["state"]}'
        with open(os.path.join(self.downloads, begin['guid']), 'rb') as f:
            return begin['suggestedFilename'], f.read()


# --- the checks ---------------------------------------------------------------------------------------------------

class Run:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, function):
        try:
            function()
        except Exception as error:  # noqa: BLE001 - every fault of one check is that check's failure
            self.failed += 1
            detail = str(error) if isinstance(error, (AssertionError, ProtocolError)) else traceback.format_exc()
            print(f'FAIL {name}: {detail}', flush=True)
        else:
            self.passed += 1
            print(f'ok   {name}', flush=True)


def first_difference(got, want, width):
    for i, (a, b) in enumerate(zip(got, want)):
        if a != b:
            pixel = i // 4
            return f'first difference at x {pixel % width}, y {pixel // width}, byte {i % 4}: {a} != {b}'
    return f'{len(got)} bytes, expected {len(want)}'


def assert_views(page, expected):
    got = page.views()
    for i in range(6):
        assert got[i] == expected.views[i], f'layer {i + 1}: {first_difference(got[i], expected.views[i], SIZE)}'


def assert_opened(page, expected, name, layer, extra=None):
    """Views, records and name of a document the page just opened, its large view and one layer's PNG."""
    assert page.error() is None, f'error shown: {page.error()}'
    assert page.name() == name, f'name {page.name()!r}'
    assert_views(page, expected)
    assert page.records() == expected.records, f'records:\n{page.records()}\nexpected:\n{expected.records}'
    page.browser.click('#views canvas', layer)
    assert page.evaluate('document.querySelector("#large").open'), 'no large view after a click'
    large = page.large_view()
    assert large == tiled(expected.views[layer]), f'large view: {first_difference(large, tiled(expected.views[layer]), 512)}'
    page.browser.click('#close')
    assert not page.evaluate('document.querySelector("#large").open'), 'the large view did not close'
    file_name, png = page.download('#views button.png', layer)
    base = name.split('/')[-1].rsplit('.', 1)[0].replace(' ', '-')
    assert file_name == f'{base}-layer{layer + 1}.png', f'file name {file_name}'
    pixels = decode_png(png)
    want = rgba_of(expected.layers[layer])
    assert pixels == want, f'PNG of layer {layer + 1}: {first_difference(pixels, want, SIZE)}'
    if extra:
        extra()


def translucent_layer(expected, fallback):
    """The first layer with a pixel that is not opaque, so that the PNG check sees alpha where there is some."""
    for i, raw in enumerate(expected.layers):
        if raw[3::4].count(255) != SIZE * SIZE:
            return i
    return fallback


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--page', default=os.path.join(ROOT, 'build', 'web'))
    parser.add_argument('--tools', default=os.path.join(ROOT, 'build', 'linux'))
    parser.add_argument('--random', type=int, default=16, help='how many random documents')
    parser.add_argument('--seed', type=int, default=12)
    parser.add_argument('--log', default=os.devnull, help="where Chromium's own output goes")
    options = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix='ombrel-web-test-')
    site = os.path.join(scratch, 'site')
    shutil.copytree(options.page, site)
    docs = os.path.join(site, 'docs')
    os.makedirs(docs)
    downloads = os.path.join(scratch, 'downloads')
    os.makedirs(downloads)
    tools = Tools(options.tools, scratch)

    samples = sorted(f for f in os.listdir(os.path.join(ROOT, 'samples')) if f.endswith('.vex'))
    for name in samples:
        shutil.copy(os.path.join(ROOT, 'samples', name), docs)
    subprocess.run([os.path.join(options.tools, 'tests', 'web_make_documents'), docs, str(options.random),
                    str(options.seed)], check=True)
    documents = samples + sorted(f for f in os.listdir(docs) if f.startswith('random-'))
    expected = {name: Expected(tools, os.path.join(docs, name)) for name in documents}

    run_ = Run()
    server = StaticServer(site)
    browser = Browser(log_path=options.log)
    page = Page(browser, server, downloads)
    try:
        page.load()
        # Every document, opened each of the three ways in turn.
        openers = [('link', lambda name: page.open_link('docs/' + name)),
                   ('file picker', lambda name: page.open_picker(os.path.join(docs, name))),
                   ('drop', lambda name: page.open_drop(os.path.join(docs, name)))]
        for n, name in enumerate(documents):
            how, opener = openers[n % 3]
            want = expected[name]
            layer = translucent_layer(want, n % 6)

            def opened(name=name, opener=opener, want=want, layer=layer):
                assert_opened(page, want, opener(name), layer)
            run_.check(f'{name} opened by {how}: views, records, large view, PNG of layer {layer + 1}', opened)

        # Recipe texts typed in: the same pixels as the sample documents, and the document they make is the one
        # ombrel-recipe makes.
        for name in samples:
            text_path = os.path.join(ROOT, 'samples', name[:-4] + '.txt')
            with open(text_path, encoding='utf-8') as f:
                text = f.read()

            def typed(name=name, text=text):
                assert_opened(page, expected[name], page.open_text(text), 0)
                with open(os.path.join(docs, name), 'rb') as f:
                    assert page.fetch_link('#save') == f.read(), 'the saved document differs from the sample'
            run_.check(f'{name[:-4]}.txt typed in: views, records, saved .vex', typed)

        # The records put into the text and rendered again make the same document.
        def round_trip(name='marble.vex'):
            page.open_picker(os.path.join(docs, name))
            page.browser.click('#edit')
            assert page.evaluate('document.querySelector("#recipe").value') == expected[name].records, 'text'
            before = page.finished()
            page.browser.click('#render')
            page.wait_finished(before)
            assert page.name() == 'recipe text', f'name {page.name()!r}'
            assert_views(page, expected[name])
            with open(os.path.join(docs, name), 'rb') as f:
                assert page.fetch_link('#save') == f.read(), 'the saved document differs'
        run_.check('marble.vex: records to text and rendered again', round_trip)

        # Where the browser has no deflate stream the PNG is written with stored blocks, the same pixels.
        def stored_png(name='crystals.vex', layer=3):
            page.open_picker(os.path.join(docs, name))
            page.evaluate('window.savedCompressionStream = window.CompressionStream; window.CompressionStream = undefined')
            try:
                _, png = page.download('#views button.png', layer)
            finally:
                page.evaluate('window.CompressionStream = window.savedCompressionStream')
            idat = png.index(b'IDAT') + 4
            assert png[idat + 2] & 0x06 == 0, 'the first deflate block is not a stored one'  # block type 00
            pixels = decode_png(png)
            assert pixels == rgba_of(expected[name].layers[layer]), first_difference(
                pixels, rgba_of(expected[name].layers[layer]), SIZE)
        run_.check('a layer PNG without the browser\'s deflate stream', stored_png)

        # A recipe text file, dropped.
        text_file = os.path.join(docs, 'wood.txt')
        shutil.copy(os.path.join(ROOT, 'samples', 'wood.txt'), text_file)
        run_.check('wood.txt dropped: views, records',
                   lambda: assert_opened(page, expected['wood.vex'], page.open_drop(text_file), 2))

        # Refused documents: the reason, and the last good document stays on view.
        good = os.path.join(docs, samples[0])
        with open(good, 'rb') as f:
            good_bytes = f.read()
        bad = {
            'short.vex': b'vex',
            'magic.vex': b'vex03' + good_bytes[5:],
            'unknown.vex': b'vex02\xc8\x00\x00',  # id 200
            'truncated.vex': b'vex02\x02\x00\x03\x00',  # Sineplasma cut short
            'layer.vex': b'vex02\x18\x09\x00',  # Invert on layer 10
            'selection.vex': b'vex02\x02\x00\x09\x01\x00\x05\x00\x00',  # Sineplasma, "Apply to" 9
        }
        for n, (name, data) in enumerate(sorted(bad.items())):
            path = os.path.join(docs, name)
            with open(path, 'wb') as f:
                f.write(data)
            reason = tools.refusal(path)
            how, opener = openers[1 + n % 2]

            def refused(path=path, reason=reason, opener=opener):
                page.open_picker(good)
                before_views, before_records = page.views(), page.records()
                shown_name = opener(path)
                assert page.error() == f'{shown_name}: {reason}', f'error {page.error()!r}, expected {reason!r}'
                assert page.views() == before_views, 'the views changed'
                assert page.records() == before_records, 'the records changed'
                assert page.name() == os.path.basename(good), f'name {page.name()!r}'
            run_.check(f'{name} refused by {how}: {reason}', refused)

        # A file too large for the engine's memory is refused before it is read (a sparse file: no disk space).
        huge = os.path.join(scratch, 'huge.vex')
        with open(huge, 'wb') as f:
            f.truncate(257 * 1024 * 1024)

        def refused_huge():
            page.open_picker(good)
            before_views = page.views()
            page.open_picker(huge)
            assert page.error() == 'huge.vex: the file is larger than 256 MiB', f'error {page.error()!r}'
            assert page.views() == before_views, 'the views changed'
        run_.check('a file of 257 MiB refused', refused_huge)

        bad_text = '"Sineplasma" layer 1\n"Flip X" layer 7\n'
        bad_text_path = os.path.join(scratch, 'bad.txt')
        with open(bad_text_path, 'w', encoding='utf-8') as f:
            f.write(bad_text)
        text_reason = tools.text_refusal(bad_text_path)

        def refused_text():
            page.open_picker(good)
            before_views = page.views()
            page.open_text(bad_text)
            assert page.error() == f'recipe text: {text_reason}', f'error {page.error()!r}'
            assert page.views() == before_views, 'the views changed'
        run_.check(f'a bad recipe text refused: {text_reason}', refused_text)

        def missing_link():
            page.open_link('docs/missing.vex')
            assert page.error() == 'docs/missing.vex: cannot be fetched (HTTP 404)', f'error {page.error()!r}'
            black = bytes([0, 0, 0, 255]) * (SIZE * SIZE)
            assert page.views() == [black] * 6, 'the views are not the cleared layers'
        run_.check('a link to a missing document', missing_link)

        # A long replay: progress shows, the page keeps answering, and a newer document replaces it.
        long_text = os.path.join(scratch, 'long.txt')
        with open(long_text, 'w', encoding='utf-8') as f:
            f.write('"Fractalplasma" layer 1; Grain = 60\n' + '"Gaussian Blur" layer 1; Radius = 255\n' * 400)
        long_document = os.path.join(docs, 'long.vex')
        tools.compile(long_text, long_document)

        def long_replay():
            page.open_picker(good)
            before = page.finished()
            browser.send('DOM.setFileInputFiles', {'files': [long_document], 'objectId': page._file_input()})
            # Answers while the replay runs, until the bar has shown two different fractions.
            fractions = set()
            deadline = time.monotonic() + 120
            while len(fractions) < 2:
                state = page.evaluate('''[document.body.hasAttribute("data-busy"),
                    document.querySelector("#progress").value, document.querySelector("#progress-text").textContent]''')
                assert state[0] or page.finished() == before, 'the long replay ended already'
                if state[0] and 0 < state[1] < 1 and state[2].startswith(' Filter: '):
                    fractions.add(state[1])
                assert time.monotonic() < deadline, f'no progress seen: {state}'
                time.sleep(0.02)
            assert page.finished() == before, 'the long replay ended already'
            next_name = samples[-1]
            page.open_picker(os.path.join(docs, next_name))
            assert page.finished() == before + 1, 'the replaced replay finished too'
            assert page.name() == next_name, f'name {page.name()!r}'
            assert_views(page, expected[next_name])
            assert page.records() == expected[next_name].records, 'records'
        run_.check('a long replay shows progress, the page answers, a newer document replaces it', long_replay)
    finally:
        browser.close()
        server.close()
        shutil.rmtree(scratch, ignore_errors=True)

    print(f'{run_.passed} passed, {run_.failed} failed')
    return 0 if run_.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
