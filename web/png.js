// PNG files of layers, 8-bit RGBA as ombrel-render writes them. They are made here and not through a canvas: a
// canvas keeps premultiplied pixels, which would change the colour of every translucent pixel.
'use strict';

const OmbrelPng = (() => {
  const crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  function adler32(bytes) {
    let a = 1, b = 0;
    for (let i = 0; i < bytes.length; i++) {
      a = (a + bytes[i]) % 65521;
      b = (b + a) % 65521;
    }
    return ((b << 16) | a) >>> 0;
  }

  // zlib data: the browser's deflate where it has one, else stored (uncompressed) deflate blocks.
  async function zlib(data) {
    if (typeof CompressionStream === 'function') {
      const stream = new Blob([data]).stream().pipeThrough(new CompressionStream('deflate'));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    }
    const blocks = Math.max(1, Math.ceil(data.length / 65535));
    const out = new Uint8Array(2 + data.length + 5 * blocks + 4);
    const view = new DataView(out.buffer);
    out[0] = 0x78;
    out[1] = 0x01;
    let at = 2;
    for (let start = 0, i = 0; i < blocks; i++, start += 65535) {
      const length = Math.min(65535, data.length - start);
      out[at] = i === blocks - 1 ? 1 : 0;
      view.setUint16(at + 1, length, true);
      view.setUint16(at + 3, length ^ 0xFFFF, true);
      out.set(data.subarray(start, start + length), at + 5);
      at += 5 + length;
    }
    view.setUint32(at, adler32(data));
    return out;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  // rgba: width x height pixels of R, G, B, A bytes, rows top first. Resolves to the PNG file's bytes.
  async function encode(rgba, width, height) {
    const header = new Uint8Array(13);
    const headerView = new DataView(header.buffer);
    headerView.setUint32(0, width);
    headerView.setUint32(4, height);
    header.set([8, 6, 0, 0, 0], 8);  // 8 bits, colour type 6 (RGBA), deflate, adaptive filters, no interlace
    // Every row with filter 0 (none): the filter byte, then the row as it is.
    const rowBytes = width * 4;
    const raw = new Uint8Array((rowBytes + 1) * height);
    for (let y = 0; y < height; y++) raw.set(rgba.subarray(y * rowBytes, (y + 1) * rowBytes), y * (rowBytes + 1) + 1);
    const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                   chunk('IDAT', await zlib(raw)), chunk('IEND', new Uint8Array(0))];
    const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  return {encode};
})();
