#!/usr/bin/env bash
# The live link across processes and systems: the native ombrel-host (Linux, POSIX sockets) starts ombrel.exe under
# Wine over loopback TCP; the PNG it writes must hold exactly the pixels of ombrel-render's layer 1 of the document,
# and the editor must close when asked and leave. Then a hostile host (oversized length, short payloads, random
# bytes, closing mid-packet, stalling mid-packet) talks to ombrel.exe: the editor must never crash, must still
# answer a proper request where the link stands, and must close promptly when its user closes it.
#   live_link.sh <ombrel.exe> <ombrel-render.exe> <native ombrel-host> <work folder>
set -uo pipefail
exe=$1
render=$2
host=$3
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/e2e_common.sh"
e2e_init "$4"
[ -x "$host" ] || fail "no native ombrel-host at $host"

cp "$here/data/showcase.vex" "$work/doc.vex"
doc=$(winepath -w "$work/doc.vex")
wine "$render" "$doc" -o "$(winepath -w "$work/expected")" --layer 1 >"$work/render.log" 2>&1 ||
  fail "ombrel-render failed"
wine "$render" "$doc" -o "$(winepath -w "$work/expected")" --layer 1 --format raw >>"$work/render.log" 2>&1 ||
  fail "ombrel-render failed"

e2e_display

# 1. ombrel-host starts the editor, writes its current layer and asks it to close after that layer. It listens on a
# port the kernel leaves free, outside 2000 to 9999: the Windows hosts of the other tests take ports from 2000 on, and
# a test client connecting again to such a host's port after the host gave it up would otherwise reach ombrel-host.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
timeout 180 "$host" --out "$work/live" --port "$port" --close-after 1 --run wine explorer "/desktop=OmbrelLive$$,1024x768" \
  "$exe" "$doc" >"$work/host.log" 2>"$work/host.err"
status=$?
cat "$work/host.log"
[ $status = 0 ] || fail "ombrel-host exited with $status: $(cat "$work/host.err")"
python3 - "$work" "$doc" <<'PY' || fail "ombrel-host's output is not as expected"
import re, struct, sys, zlib
work, doc = sys.argv[1], sys.argv[2]

def rgba(path):
    """The pixels of an 8-bit RGB or RGBA PNG, as RGBA bytes."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    out, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1: row[i] = (row[i] + a) & 255
            elif kind == 2: row[i] = (row[i] + b) & 255
            elif kind == 3: row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = row
        for x in range(width):
            px = row[x * channels:(x + 1) * channels]
            out += px if channels == 4 else px + b"\xff"
    return bytes(out)

received, expected = rgba(f"{work}/live/current.png"), rgba(f"{work}/expected/layer1.png")
assert received == expected, "the received layer differs from ombrel-render's"
assert open(f"{work}/live/layer-00001.png", "rb").read() == open(f"{work}/live/current.png", "rb").read()
# The layer as ombrel-render computes it, word by word (0xAARRGGBB little-endian), in the PNG's RGBA order.
words = struct.unpack("<65536I", open(f"{work}/expected/layer1.raw", "rb").read())
alpha = any((w >> 24) < 0xFC for w in words)
computed = b"".join(struct.pack("BBBB", (w >> 16) & 255, (w >> 8) & 255, w & 255, (w >> 24) if alpha else 255)
                    for w in words)
assert received == computed, "the received layer differs from ombrel-render's raw layer"
lines = open(f"{work}/host.log").read().splitlines()
# The editor names its document after the load that computes (and publishes) the layer, so the name may come
# before or after the layer; the close is requested after the layer.
patterns = [r"listening: -databus 127\.0\.0\.1:\d+", r"connected: 127\.0\.0\.1:\d+", r"layer: 1 .*/live/layer-00001\.png",
            "close requested", "left: " + re.escape(doc)]
named = [l for l in lines if l == "document: " + doc]
rest = [l for l in lines if l not in named]
assert len(named) == 1 and len(rest) == len(patterns), lines
assert all(re.fullmatch(p, l) for p, l in zip(patterns, rest)), lines
assert lines.index(named[0]) < len(lines) - 1, lines
print("live_link: ombrel-host received the layer of ombrel-render and the editor left")
PY

# 2. A hostile host. Each case starts the editor against it; the editor must survive and close when told.
python3 - "$exe" "$doc" "$work" "$$" <<'PY' || fail "a hostile host upset the editor"
import os, random, socket, struct, subprocess, sys, time
exe, doc, work, tag = sys.argv[1:5]
expected = open(f"{work}/expected/layer1.raw", "rb").read()

def packet(ident, payload):
    return struct.pack("<QIIII", 0, 0, ident, len(payload), 0) + payload

def value(ident, v):
    return packet(ident, struct.pack("<I", v))

class Link:
    def __init__(self, sock):
        self.sock, self.buffer = sock, b""

    def read(self, seconds=30):
        """The next packet (id, payload), or None when the editor closed the connection."""
        deadline = time.time() + seconds
        while True:
            if len(self.buffer) >= 24:
                ident, length = struct.unpack("<II", self.buffer[12:20])
                if len(self.buffer) >= 24 + length:
                    payload, self.buffer = self.buffer[24:24 + length], self.buffer[24 + length:]
                    return ident, payload
            self.sock.settimeout(max(0.1, deadline - time.time()))
            try:
                chunk = self.sock.recv(1 << 20)
            except socket.timeout:
                raise AssertionError("the editor sent nothing in time")
            except ConnectionResetError:
                return None
            if not chunk:
                return None
            self.buffer += chunk

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()

def close_by_hand(desktop, editor):
    """Alt+F4 to the editor, as its user would; it must end promptly."""
    time.sleep(1)
    assert editor.poll() is None, "the editor ended by itself"
    windows = []
    for _ in range(100):
        windows = xdotool("search", "--name", desktop)
        if windows:
            break
        time.sleep(0.2)
    assert windows, "no desktop window"
    xdotool("windowfocus", "--sync", windows[0])
    xdotool("key", "alt+F4")
    editor.wait(timeout=30)

def oversized(link):
    link.sock.sendall(packet(0x8107, b"")[:16] + struct.pack("<II", 0xFFFFFFF0, 0))
    while link.read() is not None:
        pass
    return "by hand"

def short_payloads(link, first):
    link.sock.sendall(packet(0x8106, b"\x00\x00") + packet(0x8100, b"\x4f") + packet(0x8109, b"") +
                      packet(0x810B, b"\x01"))
    link.sock.sendall(value(0x8106, first))
    while True:
        got = link.read()
        assert got is not None, "the editor closed the link"
        if got[0] == 0x8107:
            break
    assert got[1] == expected, "the layer sent differs from ombrel-render's"
    link.sock.sendall(value(0x8109, 0))
    while True:
        got = link.read()
        assert got is not None, "the editor closed without leaving"
        if got[0] == 0x8105:
            return "by request"

def random_bytes(link):
    link.sock.sendall(random.Random(9).randbytes(4096))
    return "by hand"

def close_mid_packet(link):
    link.sock.sendall(value(0x8106, 0)[:12])
    link.sock.close()
    return "by hand"

def stall_mid_packet(link):
    link.sock.sendall(packet(0x8106, bytes(100))[:34])
    return "by hand"

cases = [("oversized length", oversized), ("short payloads", short_payloads), ("random bytes", random_bytes),
         ("closing mid-packet", close_mid_packet), ("stalling mid-packet", stall_mid_packet)]
for number, (name, action) in enumerate(cases):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    desktop = f"OmbrelHostile{tag}x{number}"
    log = open(f"{work}/hostile{number}.log", "w")
    editor = subprocess.Popen(["wine", "explorer", f"/desktop={desktop},1024x768", exe, doc, "-databus",
                               f"127.0.0.1:{port}"], stdout=log, stderr=log)
    try:
        listener.settimeout(60)
        sock, _ = listener.accept()
        link = Link(sock)
        seen, first = set(), None
        while not {0x8100, 0x8103, 0x8104} <= seen:
            got = link.read()
            assert got is not None, "the editor closed the link at once"
            seen.add(got[0])
            if got[0] == 0x8103 and first is None:
                first = struct.unpack("<I", got[1])[0]
        how = action(link, first) if action is short_payloads else action(link)
        if how == "by hand":
            close_by_hand(desktop, editor)
        else:
            editor.wait(timeout=30)
        print(f"live_link: {name}: the editor survived and closed {how}")
    except BaseException as error:
        editor.kill()
        print(f"live_link: {name}: {error!r}", file=sys.stderr)
        raise
    finally:
        listener.close()
PY
echo "live_link: passed"
