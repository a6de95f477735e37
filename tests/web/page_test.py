#!/usr/bin/env python3
"""The web editor in headless Chromium, driven as a user drives it (keys, mouse, file choosers) and checked against
the command-line tools.

For every sample document and a set of random ones, opened by link (?doc=URL), by the file picker, by dropping or as
recipe text: the six views the page draws, read back from its canvases, equal ombrel-render's layers composited over
the checkerboard (computed here, independently), byte for byte; the records listed equal ombrel-render --info; a
downloaded layer PNG holds ombrel-render's pixels; the large view is the layer's view tiled 2 x 2. Refused documents,
texts and links show their reason and leave the last good document on view. A long replay reports progress while the
page keeps answering, and a newer document replaces it.

Editing: three operations applied through their panels (typed values, a dragged slide bar, a list choice), undone,
redone, the layer switched and the document saved with Ctrl+S give the document ombrel-recipe makes of the same
recipe, shown as ombrel-render shows it; Cancel keeps the document; a share link and a reload bring back the
document (the reload with its undo history).

Texture sets: a seed typed into the seed box replays as ombrel-render --seed does, its link (&seed=N) opens it
again; the variations sheet equals ombrel-render --variations; the normal maps equal ombrel-render --normal; a layer
at 512 x 512 equals the engine's scaled replay (web_scaled_layer). A new user's path: the keyboard alone, 400 pixels
wide, the controls' names, plain messages and a console free of errors.

  page_test.py --page build/web --tools build/linux [--random 16] [--seed 12]

Prints one line per check and ends with "N passed, N failed"; exits non-zero on any failure.
"""

import argparse
import base64
import json
import os
import re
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

# A JavaScript function from bytes (a typed array or an ArrayBuffer) to base64 text, which evaluate brings back.
BASE64_OF = '''(data => {
  const bytes = new Uint8Array(data.buffer || data);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
})'''

# Reads canvases back as base64 text: getImageData gives R, G, B, A bytes, rows top first.
READ_CANVASES = f'''(selector => [...document.querySelectorAll(selector)].map(canvas =>
  {BASE64_OF}(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data)))'''


# --- what the tools say -----------------------------------------------------------------------------------------

def run(args):
    return subprocess.run(args, capture_output=True, text=True)


class Tools:
    def __init__(self, build, scratch):
        self.render_tool = os.path.join(build, 'tools', 'ombrel-render')
        self.recipe_tool = os.path.join(build, 'tools', 'ombrel-recipe')
        self.scaled_tool = os.path.join(build, 'tests', 'web_scaled_layer')
        self.scratch = scratch

    def render(self, document, *options):
        """ombrel-render's six layers of the document: raw 0xAARRGGBB words (bytes B, G, R, A)."""
        return self.files(document, *[f'layer{i + 1}.raw' for i in range(6)], '--format', 'raw', *options)

    def files(self, document, *names_and_options):
        """The files of ombrel-render -o DIR with the options (the arguments from the first that starts with -)."""
        split = next(i for i, a in enumerate(names_and_options) if a.startswith('-'))
        names, options = names_and_options[:split], names_and_options[split:]
        out = tempfile.mkdtemp(dir=self.scratch)
        result = run([self.render_tool, document, '-o', out, *options])
        if result.returncode != 0:
            raise RuntimeError(f'ombrel-render {document}: {result.stderr.strip()}')
        contents = []
        for name in names:
            with open(os.path.join(out, name), 'rb') as f:
                contents.append(f.read())
        shutil.rmtree(out)
        return contents

    def scaled_layer(self, document, seed, size, layer):
        """The engine's scaled replay of one layer (raw bytes B, G, R, A), run natively by web_scaled_layer."""
        path = os.path.join(tempfile.mkdtemp(dir=self.scratch), 'layer.raw')
        result = run([self.scaled_tool, document, str(seed), str(size), str(layer + 1), path])
        if result.returncode != 0:
            raise RuntimeError(f'web_scaled_layer {document}: {result.stderr.strip()}')
        with open(path, 'rb') as f:
            return f.read()

    def sheet(self, document, *options):
        """The picture ombrel-render writes with --sheet FILE.png and the options."""
        path = os.path.join(tempfile.mkdtemp(dir=self.scratch), 'sheet.png')
        result = run([self.render_tool, document, '--sheet', path, *options])
        if result.returncode != 0:
            raise RuntimeError(f'ombrel-render {document}: {result.stderr.strip()}')
        with open(path, 'rb') as f:
            return f.read()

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


def decode_png(data, width=SIZE, height=SIZE):
    """RGBA bytes of a width x height 8-bit RGBA or RGB PNG (any row filters; RGB gets alpha 255); checks the
    signature, chunk CRCs and the header."""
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
    assert header in ((width, height, 8, 6, 0, 0, 0), (width, height, 8, 2, 0, 0, 0)), f'header {header}'
    channels = 4 if header[3] == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride if kind else 0):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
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
    if channels == 3:
        rgba = bytearray(width * height * 4)
        for c in range(3):
            rgba[c::4] = out[c::3]
        rgba[3::4] = b'\xff' * (width * height)
        return bytes(rgba)
    return bytes(out)


class Expected:
    def __init__(self, tools, document, *options):
        self.layers = tools.render(document, *options)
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

    def settle(self, before):
        """Waits until the page has finished a step after before and is idle again."""
        self.wait_finished(before)
        deadline = time.monotonic() + 180
        while self.evaluate('document.body.hasAttribute("data-busy")'):
            assert time.monotonic() < deadline, 'the page stays busy'
            time.sleep(0.03)

    def new_document(self):
        before = self.finished()
        self.browser.click('#new')
        self.settle(before)

    def menu(self, title, caption):
        """Opens the operation from its menu with the mouse; returns the panel's parameter controls when it has a
        panel."""
        self.browser.click('#menus summary', self.evaluate(
            f'[...document.querySelectorAll("#menus summary")].findIndex(e => e.textContent === {json.dumps(title)})'))
        index = self.evaluate(f'[...document.querySelectorAll("#menus details[open] button")].findIndex('
                              f'e => e.firstChild.textContent === {json.dumps(caption)})')
        assert index >= 0, f'no item {caption} in the menu {title}'
        before = self.previews()
        self.browser.click('#menus details[open] button', index)
        if self.panel_open():
            self.wait_previews(before)  # the first preview, of the defaults

    def panel_open(self):
        return self.evaluate('document.querySelector("#panel").open')

    def previews(self):
        return int(self.evaluate('document.body.dataset.previews || 0'))

    def wait_previews(self, before):
        deadline = time.monotonic() + 60
        while self.previews() <= before or self.evaluate('document.body.hasAttribute("data-previewing")'):
            assert time.monotonic() < deadline, 'no preview'
            time.sleep(0.03)

    def control(self, label):
        """The index of the panel control (slide bar or list) labelled label."""
        index = self.evaluate(f'[...document.querySelectorAll("#controls .control")].findIndex('
                              f'e => e.querySelector("label").textContent === {json.dumps(label)})')
        assert index >= 0, f'no control {label}'
        return index

    def type_value(self, label, value):
        """Clicks the number box of label, selects its text and types value."""
        before = self.previews()
        self.browser.click('#controls .control input[type=number]',
                           self.evaluate(f'[...document.querySelectorAll("#controls .control")].slice(0, '
                                         f'{self.control(label)}).filter(e => e.querySelector("input[type=number]"))'
                                         f'.length'))
        self.browser.key('a', modifiers=2)
        self.browser.type_text(str(value))
        self.wait_previews(before)

    def drag_slider(self, label, fraction):
        """Drags the slide bar of label from its thumb to fraction of its width; returns the value it took."""
        slider = self.evaluate(f'[...document.querySelectorAll("#controls .control")][{self.control(label)}]'
                               f'.querySelector("input[type=range]").id')
        index = self.evaluate(f'[...document.querySelectorAll("#controls input[type=range]")].findIndex('
                              f'e => e.id === {json.dumps(slider)})')
        left, top, width, height = self.browser.box('#controls input[type=range]', index)
        value, low, high = self.evaluate(f'(e => [+e.value, +e.min, +e.max])(document.getElementById("{slider}"))')
        thumb = left + 8 + (width - 16) * (value - low) / (high - low)
        before = self.previews()
        self.browser.drag((thumb, top + height / 2), (left + 8 + (width - 16) * fraction, top + height / 2))
        self.wait_previews(before)
        return int(self.evaluate(f'document.getElementById("{slider}").value'))

    def choose(self, label, presses):
        """Gives the list of label the keyboard focus and presses the down arrow presses times."""
        before = self.previews()
        self.evaluate(f'[...document.querySelectorAll("#controls .control")][{self.control(label)}]'
                      f'.querySelector("select").focus()')
        for _ in range(presses):
            self.browser.key('ArrowDown')
        self.wait_previews(before)
        return self.evaluate(f'(s => s.options[s.selectedIndex].text)([...document.querySelectorAll('
                             f'"#controls .control")][{self.control(label)}].querySelector("select"))')

    def key_step(self, key, modifiers=0):
        """A key that starts a step of the page (apply, undo, redo), and the wait for its end."""
        before = self.finished()
        self.browser.key(key, modifiers=modifiers)
        self.settle(before)

    def current_layer(self):
        return self.evaluate('[...document.querySelectorAll("#views .view")].findIndex(e => e.classList.contains("current"))')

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
    def __init__(self, only=None):
        self.passed = 0
        self.failed = 0
        self.only = only

    def check(self, name, function):
        if self.only and not re.search(self.only, name):
            return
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
    page.browser.click('#views button.tile', layer)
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


def expect_text(tools, scratch, name, text):
    """What ombrel-recipe makes of a recipe text: the document's bytes and its Expected views."""
    text_path = os.path.join(scratch, name + '.txt')
    with open(text_path, 'w', encoding='utf-8') as f:
        f.write(text)
    document = os.path.join(scratch, name + '.vex')
    tools.compile(text_path, document)
    with open(document, 'rb') as f:
        return f.read(), Expected(tools, document)


def edit_checks(run_, page, tools, scratch):
    browser = page.browser
    edit = {}

    def whole_edit():
        page.load()
        page.new_document()
        # Sine Plasma on layer 1 with typed values, applied with Enter.
        page.menu('Generation', 'Sine Plasma...')
        assert page.panel_open(), 'no panel'
        page.type_value('X Period', 5)
        page.type_value('Y Period', 3)
        page.key_step('Enter')
        assert not page.panel_open(), 'Enter did not close the panel'
        # Cells on layer 2 with a dragged slide bar, applied with OK.
        browser.key('2', text='2')
        assert page.current_layer() == 1, f'current layer {page.current_layer() + 1}'
        page.menu('Generation', 'Cells...')
        amount = page.drag_slider('Amount', 0.6)
        assert amount not in (20, 255), f'the slide bar did not move: {amount}'
        before = page.finished()
        browser.click('#ok')
        page.settle(before)
        # Exchange Channels on layer 2 with a list choice.
        page.menu('Color', 'Exchange Channels...')
        choice = page.choose('Red', 1)
        assert choice == 'Green', f'choice {choice}'
        page.key_step('Enter')
        text = (f'"Sineplasma" layer 1; X Period = 5; Y Period = 3\n"Cells" layer 2; Amount = {amount}\n'
                f'"Exchange Channels" layer 2; Red = Green\n')
        two = text.split('\n', 2)[0] + '\n' + text.split('\n')[1] + '\n'
        _, expected_two = expect_text(tools, scratch, 'edit-two', two)
        edit['bytes'], edit['expected'] = expect_text(tools, scratch, 'edit', text)
        # Undo, redo, switch layers, save.
        page.key_step('z', 2)
        assert_views(page, expected_two)
        page.key_step('y', 2)
        browser.key('3', text='3')
        assert page.current_layer() == 2, f'current layer {page.current_layer() + 1}'
        assert page.evaluate('document.activeElement.tagName') != 'INPUT', 'a text field has the focus'
        page.browser.forget_events()
        browser.key('s', modifiers=2)
        begin = browser.wait_event('Browser.downloadWillBegin', timeout=30)
        done = browser.wait_event('Browser.downloadProgress',
                                  lambda p: p['guid'] == begin['guid'] and p['state'] != 'inProgress', timeout=30)
        assert done['state'] == 'completed', f'download {done["state"]}'
        with open(os.path.join(page.downloads, begin['guid']), 'rb') as f:
            saved = f.read()
        assert begin['suggestedFilename'] == 'Untitled.vex', begin['suggestedFilename']
        assert saved == edit['bytes'], f'saved {saved[:40]!r}..., expected {edit["bytes"][:40]!r}...'
        assert_views(page, edit['expected'])
        assert page.records() == edit['expected'].records, 'records'
    run_.check('an edit through three panels (typed, dragged, chosen), undo, redo, layers, Ctrl+S', whole_edit)

    def copy_to_clipboard():
        assert 'expected' in edit, 'needs the edit'
        browser.send('Browser.grantPermissions', {'origin': page.server.url.rstrip('/'),
                                                  'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']},
                     browser=True)
        browser.send('Emulation.setFocusEmulationEnabled', {'enabled': True})
        browser.key('2', text='2')
        page.menu('Edit', 'Copy to Clipboard')
        deadline = time.monotonic() + 30
        while page.evaluate('document.querySelector("#status").textContent') != 'Layer 2 copied.':
            assert page.error() is None, page.error()
            assert time.monotonic() < deadline, 'the layer was not copied'
            time.sleep(0.03)
        text = page.evaluate('''navigator.clipboard.read().then(items => items[0].getType('image/png'))
            .then(blob => blob.arrayBuffer()).then(''' + BASE64_OF + ')')
        pixels, want = decode_png(base64.b64decode(text)), rgba_of(edit['expected'].layers[1])
        assert pixels == want, f'clipboard: {first_difference(pixels, want, SIZE)}'
    run_.check('Copy to Clipboard puts the current layer on the clipboard as PNG', copy_to_clipboard)

    def cancel():
        assert 'expected' in edit, 'needs the edit'
        browser.key('2', text='2')
        before_views, before_records = page.views(), page.records()
        page.menu('Adjust', 'Offset...')
        page.type_value('X Offset', 100)
        assert page.views()[1] != before_views[1], 'the preview did not change layer 2'
        browser.key('Escape')
        assert not page.panel_open(), 'Escape did not close the panel'
        assert page.views() == before_views, 'Cancel did not restore the views'
        assert page.records() == before_records, 'Cancel changed the records'
        assert page.evaluate('document.querySelector("#redo").disabled'), 'Cancel changed the history'
    run_.check('Cancel (Escape) restores the layer and appends nothing', cancel)

    def share_link():
        assert 'expected' in edit, 'needs the edit'
        browser.click('#share')
        deadline = time.monotonic() + 30
        while not page.evaluate('document.querySelector("#share-link").value'):
            assert time.monotonic() < deadline, 'no link'
            time.sleep(0.03)
        link = page.evaluate('document.querySelector("#share-link").value')
        fragment = link.split('#', 1)[1]
        assert fragment.startswith('vex='), link
        data = base64.urlsafe_b64decode(fragment[4:] + '=' * (-len(fragment[4:]) % 4))
        assert zlib.decompress(data, -15) == edit['bytes'], 'the link does not hold the document'
        assert page.evaluate('location.hash') == '#' + fragment, 'the address does not follow the document'
        # Opened in a fresh tab state (no kept document).
        page.evaluate('localStorage.clear()')
        browser.navigate('about:blank')
        browser.navigate(link)
        page.wait_finished(0)
        assert page.error() is None, page.error()
        assert_views(page, edit['expected'])
        assert page.records() == edit['expected'].records, 'records'
    run_.check('a share link round trip', share_link)

    def reload():
        assert 'expected' in edit, 'needs the edit'
        page.key_step('z', 2)
        before_views = page.views()
        browser.dialogs.clear()
        browser.reload()
        page.wait_finished(0)
        assert page.views() == before_views, 'the reload lost the document'
        assert not page.evaluate('document.querySelector("#redo").disabled'), 'the reload lost the redo step'
        page.key_step('y', 2)
        assert_views(page, edit['expected'])
        # New asks before it replaces unsaved changes (the test's browser answers yes), and so does closing.
        for asks in (False, True):
            before = page.finished()
            browser.dialogs.clear()
            browser.click('#new')
            page.settle(before)
            assert [d.get('type') for d in browser.dialogs] == (['confirm'] if asks else []), browser.dialogs
            before = page.finished()
            page.menu('Color', 'Invert')
            page.settle(before)
        browser.dialogs.clear()
        page.load()
        assert any(d.get('type') == 'beforeunload' for d in browser.dialogs), f'no question: {browser.dialogs}'
    run_.check('a reload keeps the document and its undo history; leaving unsaved changes asks', reload)

    def kept_copies():
        # Storage that refuses the document (full): the page says so and keeps no older copy to come back later.
        page.evaluate('localStorage.clear()')
        page.load()
        page.new_document()
        page.key_step('i', 2)
        page.evaluate('Storage.prototype.setItem = function () { throw new DOMException("full", "QuotaExceededError"); }')
        page.key_step('i', 2)
        assert 'keeps no copy of this document' in (page.error() or ''), page.error()
        assert page.evaluate('localStorage.getItem("ombrel-document")') is None, 'an older copy stayed'
        browser.dialogs.clear()
        page.load()
        assert page.name() == 'Untitled' and page.records() == '', f'{page.name()!r}: {page.records()!r}'
        # A kept document the engine refuses: its reason, then a new document.
        page.evaluate('localStorage.setItem("ombrel-document", JSON.stringify({name: "kept.vex", applied: 1, '
                      'lengths: [3], records: "_wAA", current: 0, seed: 0, savedRecords: 0, saved: ""}))')
        page.load()
        assert page.error() == 'kept.vex: not a valid document: unknown operation id 255 at offset 5', page.error()
        assert page.name() == 'Untitled', f'name {page.name()!r}'
    run_.check('a copy the storage refuses is not kept, a kept copy the engine refuses gives a new document',
               kept_copies)

    def choose_picture(path):
        """Import... with the mouse, and the file given to the file chooser it opens."""
        browser.send('Page.setInterceptFileChooserDialog', {'enabled': True})
        try:
            before = page.finished()
            browser.forget_events()
            browser.click('#import')
            chooser = browser.wait_event('Page.fileChooserOpened', timeout=30)
            browser.send('DOM.setFileInputFiles', {'files': [path], 'backendNodeId': chooser['backendNodeId']})
            page.settle(before)
        finally:
            browser.send('Page.setInterceptFileChooserDialog', {'enabled': False})

    def import_picture():
        # A 512 x 256 RGBA picture with translucent pixels: the engine's decoder and its smooth scaling both work.
        picture = os.path.join(scratch, 'wide.png')
        rows = b''.join(b'\0' + bytes(v for x in range(512) for v in (x // 2, y, (x * y) & 255, 128 + (x & 127)))
                        for y in range(256))
        chunk = lambda kind, body: (struct.pack('>I', len(body)) + kind + body +
                                    struct.pack('>I', zlib.crc32(kind + body)))
        with open(picture, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 512, 256, 8, 6, 0, 0, 0)) +
                    chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
        want, expected = expect_text(tools, scratch, 'import', '"Import" layer 4; Picture = wide.png\n')
        page.new_document()
        browser.key('4', text='4')
        choose_picture(picture)
        assert page.error() is None, page.error()
        browser.forget_events()
        browser.key('s', modifiers=2)
        begin = browser.wait_event('Browser.downloadWillBegin', timeout=30)
        browser.wait_event('Browser.downloadProgress',
                           lambda p: p['guid'] == begin['guid'] and p['state'] == 'completed', timeout=30)
        with open(os.path.join(page.downloads, begin['guid']), 'rb') as f:
            assert f.read() == want, 'the import record differs from the desktop import'
        assert_views(page, expected)
        # Too large for a link: Share says so and offers the file.
        browser.click('#share')
        deadline = time.monotonic() + 30
        while page.error() is None:
            assert time.monotonic() < deadline, 'Share said nothing'
            time.sleep(0.03)
        assert 'more than 64 KiB' in page.error(), page.error()
    run_.check('Import of a 512 x 256 PNG: the desktop import\'s record', import_picture)

    def bad_picture():
        picture = os.path.join(scratch, 'bad.png')
        with open(picture, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + b'\0' * 40)
        before_views, before_records = page.views(), page.records()
        choose_picture(picture)
        reason = 'bad.png: not a picture this program reads (PNG, JPEG, GIF, BMP, TGA or PCX), or a damaged one'
        assert page.error() == reason, f'error {page.error()!r}'
        assert page.views() == before_views, 'the views changed'
        assert page.records() == before_records, 'the records changed'
    run_.check('a bad picture: its message, nothing lost', bad_picture)

    # Bad links: the reason, and the document kept stays.
    for fragment, reason in [
            ('vex=@@', 'link: the link is damaged: the link holds characters that are not base64url'),
            ('vex=AAAA', 'link: the link is damaged: its data is not raw DEFLATE'),
            ('vex=' + base64.urlsafe_b64encode(zlib.compress(bytes(300 << 20), 9)[2:-4]).decode().rstrip('='),
             'link: the link is too large: it unpacks to more than 256 MiB'),
            ('vex=' + base64.urlsafe_b64encode(zlib.compress(b'not a document', 9)[2:-4]).decode().rstrip('='),
             'link: not a valid document: bad magic at offset 0 (expected "vex02" or "vex01")')]:
        def bad_link(fragment=fragment, reason=reason):
            page.load()
            before_views = page.views()
            browser.navigate(page.server.url + 'index.html?link#' + fragment)
            page.wait_finished(0)
            assert page.error() == reason, f'error {page.error()!r}'
            assert page.views() == before_views, 'the views changed'
        run_.check(f'a bad link: {reason}', bad_link)


def png_size(data):
    return struct.unpack('>II', data[16:24])


def texture_set_checks(run_, page, tools, scratch, docs):
    """The seed box and its link, the variations sheet, normal maps and a layer at 512 x 512, each against
    ombrel-render's own output."""
    browser = page.browser
    document = os.path.join(docs, 'marble.vex')
    seed = 3000000123
    seeded = Expected(tools, document, '--seed', str(seed))

    def wait_jobs(before, timeout=120):
        deadline = time.monotonic() + timeout
        while int(page.evaluate('document.body.dataset.jobs || 0')) <= before:
            assert time.monotonic() < deadline, 'the picture was not made'
            time.sleep(0.03)

    def seed_link():
        page.load()
        page.open_picker(document)
        browser.click('#seed')
        browser.key('a', modifiers=2)
        browser.type_text(str(seed))
        page.key_step('Enter')
        assert page.error() is None, page.error()
        assert_views(page, seeded)
        fragment = page.evaluate('location.hash')
        match = re.fullmatch(r'#vex=([A-Za-z0-9_-]+)&seed=(\d+)', fragment)
        assert match and int(match.group(2)) == seed, f'address {fragment}'
        packed = base64.urlsafe_b64decode(match.group(1) + '=' * (-len(match.group(1)) % 4))
        with open(document, 'rb') as f:
            assert zlib.decompress(packed, -15) == f.read(), 'the link holds another document'
        # The link opened in a page that keeps nothing: the seed comes back from it.
        page.evaluate('localStorage.clear()')
        browser.navigate('about:blank')
        page.load(fragment)
        assert page.evaluate('document.querySelector("#seed").value') == str(seed), 'the seed box'
        assert page.name() == 'link', f'name {page.name()!r}'
        assert_views(page, seeded)
        # A bad seed is refused and changes nothing.
        browser.click('#seed')
        browser.key('a', modifiers=2)
        browser.type_text('4294967296')
        browser.key('Enter')
        assert 'seed must be a whole number from 0 to 4294967295' in (page.error() or ''), page.error()
        assert page.evaluate('document.querySelector("#seed").value') == str(seed), 'the seed box'
    run_.check('the seed box: its replay, its link (&seed=N) and the link opened again', seed_link)

    def variations():
        sheet = tools.sheet(document, '--variations', '4', '--seed', str(seed), '--layer', '1')
        want = decode_png(sheet, *png_size(sheet))
        before = int(page.evaluate('document.body.dataset.jobs || 0'))
        browser.key('1', text='1')
        browser.click('#variations')
        wait_jobs(before)
        page.evaluate('document.querySelector("#sheet-count").value = "4"')
        browser.click('#sheet-make')
        wait_jobs(before + 1)
        name, png = page.download('#sheet-png', 0)
        assert name == f'link-layer1-seeds-{seed}-{seed + 3}.png', name
        assert png_size(png) == png_size(sheet), f'size {png_size(png)}, expected {png_size(sheet)}'
        got = decode_png(png, *png_size(png))
        assert got == want, f'sheet: {first_difference(got, want, png_size(png)[0])}'
        browser.click('#sheet-close')
    run_.check('a variations sheet of 4 seeds equals ombrel-render --variations', variations)

    def export(layer, kind, size):
        before = int(page.evaluate('document.body.dataset.jobs || 0'))
        browser.click('#views button.export', layer)
        assert page.evaluate('document.querySelector("#export").open'), 'no download dialog'
        page.evaluate(f'document.querySelector("#export-kind").value = "{kind}"')
        page.evaluate(f'document.querySelector("#export-size").value = "{size}"')
        browser.forget_events()
        browser.click('#export-ok')
        begin = browser.wait_event('Browser.downloadWillBegin', timeout=120)
        browser.wait_event('Browser.downloadProgress',
                           lambda p: p['guid'] == begin['guid'] and p['state'] == 'completed', timeout=30)
        wait_jobs(before)
        with open(os.path.join(page.downloads, begin['guid']), 'rb') as f:
            return begin['suggestedFilename'], f.read()

    def normal_maps():
        layer = 1
        opengl, directx = (tools.files(document, f'normal{layer + 1}.png', '--seed', str(seed), '--normal',
                                       str(layer + 1), '--normal-convention', convention)[0]
                           for convention in ('opengl', 'directx'))
        for kind, want, suffix in ((1, opengl, 'opengl'), (2, directx, 'directx')):
            name, png = export(layer, kind, 256)
            assert name == f'link-layer{layer + 1}-normal-{suffix}.png', name
            got, expected = decode_png(png), decode_png(want)
            assert got == expected, f'{suffix}: {first_difference(got, expected, SIZE)}'
    run_.check('normal maps (OpenGL, DirectX) of a layer equal ombrel-render --normal', normal_maps)

    def at_512():
        layer = 0
        want = rgba_of(tools.scaled_layer(document, seed, 512, layer))
        name, png = export(layer, 0, 512)
        assert name == f'link-layer{layer + 1}-512.png', name
        got = decode_png(png, 512, 512)
        assert got == want, f'512: {first_difference(got, want, 512)}'
        assert page.error() is None, page.error()
    run_.check('a layer downloaded at 512 x 512 equals ombrel-render --size 512', at_512)


def first_use_checks(run_, page, site, docs):
    """The page as a new user finds it: reached by the keyboard alone, narrow, told plainly what went wrong."""
    browser = page.browser

    def focused():
        return page.evaluate('''(e => ({id: e.id, text: e.firstChild ? e.firstChild.textContent.trim() : '',
            outline: getComputedStyle(e).outlineStyle, background: getComputedStyle(e).backgroundColor}))(
            document.activeElement)''')

    def keyboard():
        page.load()
        # The focus rests on the views after the start; Open... lies before them.
        for _ in range(24):
            browser.key('Tab', modifiers=8)
            if focused()['id'] == 'open':
                break
        else:
            raise AssertionError('Shift+Tab never reaches Open...')
        assert focused()['outline'] != 'none', 'Open... has no visible focus'
        # A menu from the keyboard: Enter opens it, the arrows move through its items, each visibly focused.
        for _ in range(12):
            browser.key('Tab')
            if focused()['text'] == 'Generation':
                break
        else:
            raise AssertionError('Tab never reaches the Generation menu')
        assert focused()['outline'] != 'none', 'the menu has no visible focus'
        browser.key('Enter')
        browser.key('ArrowDown')
        first = focused()
        browser.key('ArrowDown')
        second = focused()
        assert first['text'] != second['text'] and second['text'], f'the arrows do not move: {first} {second}'
        assert second['background'] != 'rgba(0, 0, 0, 0)' or second['outline'] != 'none', 'no visible focus'
        browser.key('Escape')
    run_.check('the keyboard alone: Tab reaches Open... and the menus, the arrows move through a menu', keyboard)

    def empty_render():
        page.load()
        page.open_picker(os.path.join(docs, 'marble.vex'))
        before = page.views()
        page.evaluate('document.querySelector("#recipe").value = "  \\n"')
        browser.click('#render')
        assert 'it is empty' in (page.error() or ''), f'error {page.error()!r}'
        assert page.views() == before and page.name() == 'marble.vex', 'the document was replaced'
    run_.check('Render with an empty text says so and keeps the document', empty_render)

    def narrow():
        browser.send('Emulation.setDeviceMetricsOverride', {'width': 400, 'height': 800, 'deviceScaleFactor': 1,
                                                            'mobile': False})
        try:
            page.load()
            width = page.evaluate('document.documentElement.scrollWidth')
            assert width <= 400, f'the page scrolls sideways: {width} pixels wide'
            rights = page.evaluate('[...document.querySelectorAll("#views canvas")].map('
                                   'c => c.getBoundingClientRect().right)')
            assert max(rights) <= 400, f'views cut off: {rights}'
            cut = page.evaluate('[...document.querySelectorAll("#views .caption")].filter('
                                'c => c.scrollWidth > c.clientWidth + 1).map(c => c.textContent)')
            assert not cut, f'captions cut off: {cut}'
        finally:
            browser.send('Emulation.clearDeviceMetricsOverride')
    run_.check('at 400 pixels wide: no sideways scrolling, every view and caption whole', narrow)

    def names():
        page.load()
        nodes = browser.send('Accessibility.getFullAXTree')['nodes']
        roles = ('button', 'textbox', 'combobox', 'img', 'progressbar', 'spinbutton', 'slider', 'figure')
        shown = [n for n in nodes if not n.get('ignored') and n.get('role', {}).get('value') in roles]
        unnamed = [n['role']['value'] for n in shown if not (n.get('name', {}).get('value') or '').strip()]
        assert not unnamed, f'controls without a name: {unnamed}'
        buttons = [n['name']['value'] for n in shown if n['role']['value'] == 'button']
        twice = sorted({b for b in buttons if buttons.count(b) > 1})
        assert not twice, f'buttons of the same name: {twice}'
    run_.check('every control, view and progress bar has a name of its own', names)

    def messages():
        with open(os.path.join(ROOT, 'samples', 'wood.txt'), 'rb') as f, \
                open(os.path.join(docs, 'wood-recipe'), 'wb') as out:
            out.write(f.read())
        page.open_link('docs/wood-recipe')
        assert page.error() is None and page.name() == 'docs/wood-recipe', f'{page.error()!r} {page.name()!r}'
        other = page.server.url.replace('127.0.0.1', 'localhost') + 'docs/marble.vex'
        page.open_link(other)
        assert page.error() == f'{other}: cannot be fetched (its server does not let other sites read it, no CORS ' \
            'header, or it cannot be reached)', f'error {page.error()!r}'
        browser.navigate('file://' + os.path.join(site, 'index.html'))
        deadline = time.monotonic() + 30
        while page.error() is None:
            assert time.monotonic() < deadline, 'nothing said when opened from disk'
            time.sleep(0.05)
        assert 'must be served by a web server' in page.error(), page.error()
    run_.check('a recipe link without .txt, a cross-origin refusal and a page opened from disk say what they are',
               messages)

    def console():
        browser.send('Log.enable')
        try:
            # Leaving a page that could not start (opened from disk) asks nothing: it holds no work.
            browser.navigate('file://' + os.path.join(site, 'index.html'))
            deadline = time.monotonic() + 30
            while page.error() is None:
                assert time.monotonic() < deadline, 'nothing said when opened from disk'
                time.sleep(0.05)
            browser.forget_events()
            page.load()
            page.open_picker(os.path.join(docs, 'marble.vex'))
            faults = [e['params'] for e in browser.events if e['method'] == 'Runtime.exceptionThrown' or
                      e['method'] == 'Runtime.consoleAPICalled' and e['params']['type'] in ('error', 'warning') or
                      e['method'] == 'Log.entryAdded' and e['params']['entry']['level'] in ('error', 'warning')]
            assert not faults, f'the console shows: {json.dumps(faults)[:600]}'
        finally:
            browser.send('Log.disable')
    run_.check('leaving a page opened from disk, a load and an opened document: the console free of errors', console)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--page', default=os.path.join(ROOT, 'build', 'web'))
    parser.add_argument('--tools', default=os.path.join(ROOT, 'build', 'linux'))
    parser.add_argument('--random', type=int, default=16, help='how many random documents')
    parser.add_argument('--seed', type=int, default=12)
    parser.add_argument('--log', default=os.devnull, help="where Chromium's own output goes")
    parser.add_argument('--only', help='runs only the checks whose names match this regular expression')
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

    run_ = Run(options.only)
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
                    assert page.download('#save', 0)[1] == f.read(), 'the saved document differs from the sample'
            run_.check(f'{name[:-4]}.txt typed in: views, records, saved .vex', typed)

        # The records put into the text and rendered again make the same document.
        def round_trip(name='marble.vex'):
            page.open_picker(os.path.join(docs, name))
            page.browser.click('#edit')
            # The records without their offsets and ids, so that an operation renamed in the text compiles.
            want = '\n'.join(re.sub(r'^offset \d+: id \d+ ', '', line) for line in expected[name].records.splitlines())
            assert page.evaluate('document.querySelector("#recipe").value') == want, 'text'
            before = page.finished()
            page.browser.click('#render')
            page.wait_finished(before)
            assert page.name() == 'recipe text', f'name {page.name()!r}'
            assert_views(page, expected[name])
            with open(os.path.join(docs, name), 'rb') as f:
                assert page.download('#save', 0)[1] == f.read(), 'the saved document differs'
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

        edit_checks(run_, page, tools, scratch)
        texture_set_checks(run_, page, tools, scratch, docs)
        first_use_checks(run_, page, site, docs)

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
            page.open_picker(good)
            before_views = page.views()
            page.open_link('docs/missing.vex')
            assert page.error() == 'docs/missing.vex: cannot be fetched (HTTP 404)', f'error {page.error()!r}'
            assert page.views() == before_views, 'the document kept was lost'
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

        def undo_outlasts_preview():
            # Undo replays the long document; a panel opened meanwhile waits behind it, and its slide bar moving on
            # (a newer preview replacing one that has waited a while) must not end the worker with the undo in it.
            page.open_picker(long_document)
            count = lambda: len(re.findall(r'^offset \d+:', page.records(), re.M))
            applied = count()
            before = page.finished()
            browser.key('z', modifiers=2)
            browser.click('#menus summary', page.evaluate(
                '[...document.querySelectorAll("#menus summary")].findIndex(e => e.textContent === "Adjust")'))
            browser.click('#menus details[open] button', page.evaluate(
                '[...document.querySelectorAll("#menus details[open] button")].findIndex('
                'e => e.firstChild.textContent === "Offset...")'))
            assert page.panel_open(), 'no panel'
            left, top, width, height = browser.box('#controls input[type=range]')
            for fraction in (0.3, 0.6):
                time.sleep(0.4)
                browser.drag((left + width / 2, top + height / 2), (left + width * fraction, top + height / 2))
            page.settle(before)
            browser.key('Escape')
            assert not page.panel_open(), 'Escape did not close the panel'
            assert page.error() is None, page.error()
            assert count() == applied - 1, f'{count()} records after the undo of {applied}'
            assert not page.evaluate('document.querySelector("#redo").disabled'), 'nothing to redo'
        run_.check('an undo replaying a long document outlasts the previews of a panel opened meanwhile',
                   undo_outlasts_preview)

        def variations_after_new_seed():
            # Variations... pressed while the long document replays at a new seed: the sheet is made from that seed.
            page.open_picker(long_document)
            page.evaluate('document.querySelector("#sheet-count").value = "1"')
            jobs = int(page.evaluate('document.body.dataset.jobs || 0'))
            browser.click('#seed')
            browser.key('a', modifiers=2)
            browser.type_text('77')
            browser.key('Enter')
            browser.click('#variations')
            deadline = time.monotonic() + 300
            while int(page.evaluate('document.body.dataset.jobs || 0')) <= jobs:
                assert time.monotonic() < deadline, 'the sheet was not made'
                time.sleep(0.1)
            assert page.evaluate('document.querySelector("#sheet-note").textContent') == 'Seed 77.', \
                page.evaluate('document.querySelector("#sheet-note").textContent')
            name, png = page.download('#sheet-png', 0)
            assert name == 'long-layer1-seeds-77-77.png', name
            want = tools.sheet(long_document, '--variations', '1', '--seed', '77', '--layer', '1')
            assert decode_png(png, *png_size(png)) == decode_png(want, *png_size(want)), 'the sheet is not seed 77\'s'
            browser.click('#sheet-close')
        run_.check('a variations sheet asked for while a new seed replays is made from that seed',
                   variations_after_new_seed)
    finally:
        browser.close()
        server.close()
        shutil.rmtree(scratch, ignore_errors=True)

    print(f'{run_.passed} passed, {run_.failed} failed')
    return 0 if run_.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
