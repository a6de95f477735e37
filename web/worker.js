// Replays documents away from the page's thread, so that a long replay never stops the page from answering. One
// request at a time: the page ends this worker and starts another when it wants something else before it is done.
'use strict';

importScripts('ombrel.js');

const kLayerBytes = 256 * 256 * 4;
let requestId = 0;
let lastReport = 0;

const engine = createOmbrel({
  // At most about thirty reports a second, and always the final one (no text).
  onProgress(fraction, text) {
    const now = performance.now();
    if (text && now - lastReport < 33) return;
    lastReport = now;
    postMessage({type: 'progress', id: requestId, fraction, text});
  },
});

// kind 'document': bytes are a .vex file; kind 'text': bytes are a recipe text in UTF-8.
onmessage = async (event) => {
  const {id, kind, bytes} = event.data;
  requestId = id;
  try {
    const m = await engine;
    const input = new Uint8Array(bytes);
    const at = m._ombrel_input(input.length);  // may grow the memory, which replaces m.HEAPU8
    m.HEAPU8.set(input, at);
    const ok = kind === 'text' ? m._ombrel_open_recipe_text() : m._ombrel_open_document();
    const message = m.UTF8ToString(m._ombrel_message());
    if (!ok) {
      postMessage({type: 'done', id, ok: false, reason: message});
      return;
    }
    const copy = (address, length) => m.HEAPU8.slice(address, address + length).buffer;
    const layers = [], views = [];
    for (let i = 0; i < 6; i++) {
      layers.push(copy(m._ombrel_layer_rgba(i), kLayerBytes));
      views.push(copy(m._ombrel_view_rgba(i), kLayerBytes));
    }
    const file = copy(m._ombrel_document(), m._ombrel_document_size());
    postMessage({type: 'done', id, ok: true, records: message, layers, views, file}, [...layers, ...views, file]);
  } catch (error) {
    // The engine could not start, or stopped (out of memory): this worker is of no further use.
    postMessage({type: 'failed', id, reason: String(error && error.message || error)});
  }
};
