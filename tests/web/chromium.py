"""Headless Chromium driven over the DevTools protocol through a pipe (--remote-debugging-pipe: JSON messages ended by
a NUL byte, commands on the browser's fd 3, answers and events on its fd 4), and a static web server on the
loopback address. Python's standard library only."""

import base64
import fcntl
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

CHROMIUM_FLAGS = [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-default-apps', '--disable-extensions', '--mute-audio', '--hide-scrollbars',
]


class ProtocolError(Exception):
    pass


def _above_nine(fd):
    """The same pipe end moved to a descriptor above 9, so that putting it on 3 or 4 in the child cannot overwrite
    the other end."""
    high = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
    os.close(fd)
    return high


class Browser:
    """One Chromium process with a fresh profile, and one page tab attached (self.session)."""

    def __init__(self, window=(1400, 1000), chromium=None, log_path=os.devnull):
        self.profile = tempfile.mkdtemp(prefix='ombrel-chromium-')
        chromium = chromium or shutil.which('chromium') or shutil.which('chromium-browser')
        if not chromium:
            raise RuntimeError('chromium is not installed (scripts/setup.sh installs it)')
        to_browser, commands = os.pipe()
        answers, from_browser = os.pipe()
        to_browser, from_browser = _above_nine(to_browser), _above_nine(from_browser)
        args = CHROMIUM_FLAGS + [f'--user-data-dir={self.profile}', f'--window-size={window[0]},{window[1]}',
                                 '--remote-debugging-pipe', 'about:blank']
        self.log = open(log_path, 'ab')
        # The shell puts the two pipe ends on fds 3 and 4, where Chromium looks for them.
        self.process = subprocess.Popen(
            ['bash', '-c', f'exec "$0" "$@" 3<&{to_browser} 4>&{from_browser} {to_browser}<&- {from_browser}>&-',
             chromium, *args],
            pass_fds=(to_browser, from_browser), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(to_browser)
        os.close(from_browser)
        self.commands = os.fdopen(commands, 'wb', buffering=0)
        self.answers = os.fdopen(answers, 'rb', buffering=0)
        self.lock = threading.Condition()
        self.results = {}
        self.events = []
        self.closed = False
        self.last_id = 0
        self.dialogs = []  # every dialog the page opened (accepted at once), e.g. leaving unsaved changes
        threading.Thread(target=self._read, daemon=True).start()
        self.session = None
        for _ in range(100):
            pages = [t for t in self.send('Target.getTargets')['targetInfos'] if t['type'] == 'page']
            if pages:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError('Chromium opened no page')
        self.session = self.send('Target.attachToTarget', {'targetId': pages[0]['targetId'], 'flatten': True},
                                 browser=True)['sessionId']
        self.send('Page.enable')
        self.send('Runtime.enable')

    def _read(self):
        pending = bytearray()
        while True:
            chunk = self.answers.read(1 << 20)
            if not chunk:
                break
            pending += chunk
            while True:
                end = pending.find(b'\0')
                if end < 0:
                    break
                message = json.loads(pending[:end])
                del pending[:end + 1]
                with self.lock:
                    if 'id' in message:
                        self.results[message['id']] = message
                    else:
                        self.events.append(message)
                        if message['method'] == 'Page.javascriptDialogOpening':
                            # Accepted from another thread: this one delivers the answer.
                            self.dialogs.append(message['params'])
                            threading.Thread(target=self._accept_dialog, daemon=True).start()
                    self.lock.notify_all()
        with self.lock:
            self.closed = True
            self.lock.notify_all()

    def _accept_dialog(self):
        try:
            self.send('Page.handleJavaScriptDialog', {'accept': True}, timeout=20)
        except ProtocolError:
            pass

    def send(self, method, params=None, browser=False, timeout=120):
        """Runs one command, on the page unless browser is set; returns its result or raises ProtocolError."""
        with self.lock:
            self.last_id += 1
            ident = self.last_id
        message = {'id': ident, 'method': method, 'params': params or {}}
        if self.session and not browser:
            message['sessionId'] = self.session
        self.commands.write(json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + timeout
        with self.lock:
            while ident not in self.results:
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    raise ProtocolError(f'{method}: {"Chromium ended" if self.closed else "no answer"}')
                self.lock.wait(left)
            answer = self.results.pop(ident)
        if 'error' in answer:
            raise ProtocolError(f'{method}: {answer["error"].get("message")}')
        return answer['result']

    def forget_events(self):
        with self.lock:
            self.events.clear()

    def wait_event(self, method, where=lambda params: True, timeout=120):
        """The parameters of the first event of that method (received since forget_events) that satisfies where."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for i, event in enumerate(self.events):
                    if event['method'] == method and where(event.get('params', {})):
                        del self.events[i]
                        return event.get('params', {})
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    raise ProtocolError(f'no {method} event')
                self.lock.wait(left)

    def evaluate(self, expression, timeout=120):
        """The value of a JavaScript expression in the page (promises are awaited); page exceptions raise."""
        result = self.send('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True}, timeout=timeout)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            raise ProtocolError(details.get('exception', {}).get('description') or details.get('text'))
        return result['result'].get('value')

    def navigate(self, url):
        """Opens url and waits for its load event."""
        self.forget_events()
        self.send('Page.navigate', {'url': url})
        self.wait_event('Page.loadEventFired')

    def reload(self):
        """Reloads the page and waits for its load event."""
        self.forget_events()
        self.send('Page.reload')
        self.wait_event('Page.loadEventFired')

    def click(self, selector, index=0):
        """A real mouse click (pressed and released) in the middle of the element."""
        box = self.evaluate(f'''(() => {{
            const element = document.querySelectorAll({json.dumps(selector)})[{index}];
            element.scrollIntoView({{block: 'center', inline: 'center'}});
            const r = element.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})()''')
        for kind in ('mousePressed', 'mouseReleased'):
            self.send('Input.dispatchMouseEvent', {'type': kind, 'x': box[0], 'y': box[1], 'button': 'left',
                                                   'clickCount': 1})

    def key(self, key, modifiers=0, text=None):
        """A key pressed and released; modifiers add up 2 for Ctrl and 8 for Shift."""
        named = {'Enter': ('Enter', 13), 'Escape': ('Escape', 27), 'Tab': ('Tab', 9), 'ArrowDown': ('ArrowDown', 40),
                 'ArrowUp': ('ArrowUp', 38)}
        if key in named:
            code, virtual = named[key]
        elif key.isdigit():
            code, virtual = f'Digit{key}', ord(key)
        else:
            code, virtual = f'Key{key.upper()}', ord(key.upper())
        if key == 'Enter' and text is None:
            text = '\r'  # what a real Enter key types: buttons and summaries act on it
        down = {'type': 'keyDown' if text else 'rawKeyDown', 'key': key, 'code': code, 'modifiers': modifiers,
                'windowsVirtualKeyCode': virtual}
        if text:
            down['text'] = text
        self.send('Input.dispatchKeyEvent', down)
        self.send('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': key, 'code': code, 'modifiers': modifiers,
                                             'windowsVirtualKeyCode': virtual})

    def type_text(self, text):
        """Text typed into the focused field."""
        self.send('Input.insertText', {'text': text})

    def box(self, selector, index=0):
        """The element's [left, top, width, height] after scrolling it into view."""
        return self.evaluate(f'''(() => {{
            const element = document.querySelectorAll({json.dumps(selector)})[{index}];
            element.scrollIntoView({{block: 'center', inline: 'center'}});
            const r = element.getBoundingClientRect();
            return [r.left, r.top, r.width, r.height];
        }})()''')

    def drag(self, start, end, steps=8):
        """The left button pressed at start, moved to end in steps, released there."""
        self.send('Input.dispatchMouseEvent', {'type': 'mousePressed', 'x': start[0], 'y': start[1],
                                               'button': 'left', 'clickCount': 1})
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i / steps
            y = start[1] + (end[1] - start[1]) * i / steps
            self.send('Input.dispatchMouseEvent', {'type': 'mouseMoved', 'x': x, 'y': y, 'button': 'left',
                                                   'buttons': 1})
        self.send('Input.dispatchMouseEvent', {'type': 'mouseReleased', 'x': end[0], 'y': end[1], 'button': 'left',
                                               'clickCount': 1})

    def screenshot(self, path):
        data = self.send('Page.captureScreenshot', {'format': 'png'})['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.send('Browser.close', browser=True, timeout=10)
        except ProtocolError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.commands.close()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class StaticServer:
    """Serves a folder on 127.0.0.1 at a free port, from a thread of its own."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.url = f'http://127.0.0.1:{self.server.server_address[1]}/'
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
