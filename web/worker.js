// The engine in a worker, so that a long replay never stops the page from answering. It keeps the document the page
// shows; the page sends one request at a time and, to drop a request still running, ends this worker and starts
// another, which it first gives the document again.
//
// The first message a page sends is {kind: 'code', module}: the engine's WebAssembly.Module, which the page compiles
// once while it starts and gives to every worker it starts, so that a worker started again has nothing to compile
// and runs the code the engine already optimised; with module null the worker compiles ombrel.wasm itself. Requests
// sent before it wait for it.
'use strict';

importScripts('ombrel.js', 'png.js');

const kLayerBytes = 256 * 256 * 4;
let requestId = 0;
let lastReport = 0;

let giveCode;
const code = new Promise((resolve) => {
  giveCode = resolve;
});

// An instance of the engine's code for imports: from the page's module, or from ombrel.wasm compiled as it streams in
// (from the whole file where the server does not call it application/wasm).
async function instantiate(imports) {
  const module = await code;
  if (module) return WebAssembly.instantiate(module, imports);
  try {
    return (await WebAssembly.instantiateStreaming(fetch('ombrel.wasm'), imports)).instance;
  } catch {
    const response = await fetch('ombrel.wasm');
    if (!response.ok) throw new Error(`ombrel.wasm: ${response.status} ${response.statusText}`);
    return (await WebAssembly.instantiate(await response.arrayBuffer(), imports)).instance;
  }
}

let startFailed;
const failure = new Promise((resolve, reject) => {
  startFailed = reject;
});
const engine = Promise.race([failure, createOmbrel({
  instantiateWasm(imports, receive) {
    instantiate(imports).then((instance) => receive(instance), startFailed);
    return {};
  },
  // At most about thirty reports a second, and always the final one (no text).
  onProgress(fraction, text) {
    const now = performance.now();
    if (text && now - lastReport < 33) return;
    lastReport = now;
    postMessage({type: 'progress', id: requestId, fraction, text});
  },
})]);

function put(m, bytes) {
  const input = new Uint8Array(bytes);
  const at = m._ombrel_input(input.length);  // may grow the memory, which replaces m.HEAPU8
  m.HEAPU8.set(input, at);
}

function buildRecord(m, request) {
  if (request.picture) put(m, request.picture);
  const at = m._ombrel_values(request.values.length) >> 2;
  m.HEAP32.set(request.values, at);
  if (!m._ombrel_build_record(request.operation, request.layer)) return null;
  const record = m.HEAPU8.slice(m._ombrel_output(), m._ombrel_output() + m._ombrel_output_size());
  put(m, record.buffer);
  return record.buffer;
}

// Requests: {kind: 'code', module} first, then {kind: 'catalog'}, {kind: 'document' | 'text', bytes},
// {kind: 'append', record}, {kind: 'apply' | 'preview', operation, layer, values, picture?}, {kind: 'import', name,
// bytes, layer} (a picture file) and {kind: 'restore', mask}. Answers carry the JSON answer's fields, the layers and
// views of its mask and, after a change of the document, its bytes (file); an applied operation also its record. A
// document or text request carries the seed its replays start from.
//
// A worker of its own (ended when done) takes {kind: 'export', bytes, seed, size, layer, normal} (a layer of the
// document at a size, or its normal map: normal 0, 1 OpenGL, 2 DirectX) and {kind: 'variations', bytes, seed,
// count, layer}; the answer holds the picture as a PNG file (png), its pixels (rgba), width and height.
onmessage = async (event) => {
  const request = event.data;
  const {id, kind} = request;
  if (kind === 'code') {
    giveCode(request.module);
    return;
  }
  requestId = id;
  try {
    const m = await engine;
    if (kind === 'catalog') {
      postMessage({type: 'done', id, ok: true, catalog: JSON.parse(m.UTF8ToString(m._ombrel_catalog()))});
      return;
    }
    let record = null;
    let ok;
    if (kind === 'export' || kind === 'variations') {
      put(m, request.bytes);
      ok = kind === 'export'
        ? m._ombrel_export(request.seed >>> 0, request.size, request.layer, request.normal)
        : m._ombrel_variations(request.seed >>> 0, request.count, request.layer);
      const answer = JSON.parse(m.UTF8ToString(m._ombrel_answer()));
      if (!ok) {
        postMessage({type: 'done', id, ok: false, reason: answer.reason});
        return;
      }
      const at = m._ombrel_picture();
      const rgba = m.HEAPU8.slice(at, at + answer.width * answer.height * 4);
      postMessage({type: 'progress', id, fraction: 1, text: ' Making the PNG file'});
      const png = await OmbrelPng.encode(rgba, answer.width, answer.height);
      const reply = {type: 'done', id, ...answer, png: png.buffer};
      if (kind === 'variations') reply.rgba = rgba.buffer;
      postMessage(reply, kind === 'variations' ? [png.buffer, rgba.buffer] : [png.buffer]);
      return;
    }
    if (kind === 'document' || kind === 'text') {
      m._ombrel_set_seed(request.seed >>> 0);
      put(m, request.bytes);
      ok = kind === 'text' ? m._ombrel_open_recipe_text() : m._ombrel_open_document();
    } else if (kind === 'append') {
      put(m, request.record);
      ok = m._ombrel_append();
    } else if (kind === 'apply' || kind === 'preview') {
      record = buildRecord(m, request);
      ok = record && (kind === 'apply' ? m._ombrel_append() : m._ombrel_preview());
    } else if (kind === 'import') {
      put(m, new TextEncoder().encode(request.name).buffer);
      m._ombrel_picture_name();
      put(m, request.bytes);
      if (m._ombrel_import_picture(request.layer)) {
        record = m.HEAPU8.slice(m._ombrel_output(), m._ombrel_output() + m._ombrel_output_size()).buffer;
        ok = m._ombrel_append();
      }
    } else if (kind === 'restore') {
      m._ombrel_restore(request.mask);
      ok = true;
    }
    const answer = kind === 'restore' ? {ok: true, mask: request.mask} : JSON.parse(m.UTF8ToString(m._ombrel_answer()));
    if (!ok) {
      postMessage({type: 'done', id, ok: false, reason: answer.reason});
      return;
    }
    const copy = (address, length) => m.HEAPU8.slice(address, address + length).buffer;
    const layers = [], views = [], transfer = [];
    for (let i = 0; i < 6; i++) {
      const changed = (answer.mask >> i) & 1;
      layers.push(changed ? copy(m._ombrel_layer_rgba(i), kLayerBytes) : null);
      views.push(changed ? copy(m._ombrel_view_rgba(i), kLayerBytes) : null);
      if (changed) transfer.push(layers[i], views[i]);
    }
    const reply = {type: 'done', id, ...answer, layers, views};
    if (answer.lines !== undefined) {
      reply.file = copy(m._ombrel_output(), m._ombrel_output_size());
      transfer.push(reply.file);
    }
    if (kind === 'apply' || kind === 'import') reply.record = record;
    postMessage(reply, transfer);
  } catch (error) {
    // The engine could not start, or stopped (out of memory): this worker is of no further use. The engine throws
    // only when its heap cannot grow, and a C++ exception reaches JavaScript as a bare number; the browser refusing
    // a large buffer is a RangeError.
    const outOfMemory = !(error instanceof Error) || error instanceof RangeError;
    postMessage({type: 'failed', id, reason: outOfMemory ? 'out of memory' : String(error.message)});
  }
};
