// The web editor: opens a document (file picker, drop, share link, ?doc=URL or a recipe text), applies the desktop
// menus' operations to the current layer through their panels with a live preview, undoes and redoes by replay,
// saves, shares the document in its link and keeps it, with its history, across a reload. The worker's engine does
// every replay; the operations, their parameters and the menus come from it.
'use strict';

(() => {
  const kSize = 256;
  const kMagic = [0x76, 0x65, 0x78, 0x30, 0x32];  // "vex02"
  // The engine's memory ends at 2 GiB and holds a document more than once while it opens it.
  const kMaxFileBytes = 256 * 1024 * 1024;
  const kMaxLinkBytes = 64 * 1024;
  const kStorageKey = 'ombrel-document';
  const kMaxSeed = 4294967295;
  // Parameter types (engine/registry.h).
  const kInteger = 0, kConstant = 6, kPicture = 7;

  const $ = (selector) => document.querySelector(selector);
  // The six views, each made from the page's one view template.
  const viewTemplate = $('#view-template');
  const figures = Array.from({length: 6}, (_, i) => {
    const holder = document.createElement('div');
    holder.innerHTML = viewTemplate.innerHTML.trim().replaceAll('{n}', String(i + 1)).replaceAll('{i}', String(i));
    const figure = holder.firstElementChild;
    viewTemplate.before(figure);
    return figure;
  });
  const viewCanvases = figures.map((figure) => figure.querySelector('canvas'));
  const records = $('#records');
  const recipe = $('#recipe');
  const errorLine = $('#error');
  const statusLine = $('#status');
  const progress = $('#progress');
  const progressText = $('#progress-text');
  const nameLabel = $('#name');
  const large = $('#large');
  const largeCanvas = large.querySelector('canvas');
  const panel = $('#panel');
  const dropHint = $('#drop');
  const seedBox = $('#seed');
  const exportBox = $('#export');
  const sheetBox = $('#sheet');
  const sheetCanvas = $('#sheet-canvas');

  // The document: its records one by one (Uint8Array, the redo tail after the applied ones), how many are applied,
  // and the bytes last saved or opened (to know whether closing loses work).
  const doc = {name: 'Untitled', records: [], applied: 0, savedBytes: null};
  // What the views show of the applied records: {layers, views, lines} (pixel arrays of R, G, B, A bytes).
  let shown = {layers: [], views: [], lines: ''};
  let current = 0;
  // The random state every replay of the document starts from: 0 is the document as saved, another seed a sibling
  // texture. It is no part of the document's bytes; the link and the address carry it.
  let seed = 0;
  let catalog = null;
  let finished = 0;

  // --- the document's bytes ----------------------------------------------------------------------------------------

  function documentBytes(count = doc.applied) {
    const parts = doc.records.slice(0, count);
    const out = new Uint8Array(kMagic.length + parts.reduce((n, r) => n + r.length, 0) + 1);
    out.set(kMagic);
    let at = kMagic.length;
    for (const r of parts) {
      out.set(r, at);
      at += r.length;
    }
    return out;
  }

  // The records of a document's bytes, cut at the ends the engine gave (offsets within the records).
  function splitRecords(file, ends) {
    const list = [];
    let start = 0;
    for (const end of ends) {
      list.push(file.slice(kMagic.length + start, kMagic.length + end));
      start = end;
    }
    return list;
  }

  const sameBytes = (a, b) => a && b && a.length === b.length && a.every((v, i) => v === b[i]);
  const modified = () => !sameBytes(documentBytes(), doc.savedBytes);

  // --- the engine --------------------------------------------------------------------------------------------------

  // The engine's code, compiled as ombrel.wasm downloads, from the moment the page starts; every worker gets it
  // compiled (worker.js), so a worker started again runs at once the code the engine already optimised. Null when it
  // cannot be compiled here: the worker then compiles the file itself.
  const engineCode = typeof WebAssembly === 'object' && WebAssembly.compileStreaming
    ? WebAssembly.compileStreaming(fetch('ombrel.wasm')).catch(() => null) : Promise.resolve(null);

  // One worker; requests run one after another. drop() ends the worker with whatever it is doing and starts another,
  // which first gets the document again. A preview that a newer change replaces uses dropPreviews(), which ends the
  // worker only while it holds nothing but previews and its own replays of the document: an apply, an import, an undo
  // or a document the user opened waiting behind a preview must not be lost with it.
  const engine = {
    worker: null,
    lastId: 0,
    waiting: new Map(),
    fresh: true,  // the worker holds no document yet
    progressOf: 0,
    start() {
      try {
        this.worker = new Worker('worker.js');
      } catch (error) {
        this.worker = null;
        fatal(error);
        return;
      }
      const worker = this.worker;
      engineCode.then((module) => worker.postMessage({kind: 'code', module}));
      this.fresh = true;
      this.worker.onmessage = (event) => this.answer(event.data);
      this.worker.onerror = (event) => {
        event.preventDefault();
        this.failAll(event.message || 'the engine did not start');
      };
    },
    failAll(reason) {
      const waiting = [...this.waiting.values()];
      this.waiting.clear();
      if (this.worker) this.worker.terminate();
      this.start();
      for (const w of waiting) w.resolve({ok: false, failed: true, reason: `the replay stopped: ${reason}`});
    },
    answer(message) {
      const w = this.waiting.get(message.id);
      if (!w) return;
      if (message.type === 'progress') {
        if (w.report) {
          progress.value = message.text ? message.fraction : 0;
          progressText.textContent = message.text;
        }
        return;
      }
      if (message.type === 'failed') {
        this.failAll(message.reason);
        return;
      }
      this.waiting.delete(message.id);
      w.resolve(message);
    },
    // Sends a request; the promise gives the worker's answer ({ok: false, reason} when refused).
    call(request, transfer = [], report = true) {
      if (!this.worker) return Promise.resolve({ok: false, reason: 'the engine did not start'});
      if (this.fresh && request.kind !== 'catalog' && request.kind !== 'document' && request.kind !== 'text') {
        // A new worker first replays the document on view.
        this.fresh = false;
        const bytes = documentBytes().buffer;
        this.send({kind: 'document', bytes, seed}, [bytes], false, true);
      }
      if (request.kind === 'document' || request.kind === 'text') {
        this.fresh = false;
        if (request.seed === undefined) request = {...request, seed};
      }
      return this.send(request, transfer, report, request.kind === 'preview');
    },
    send(request, transfer, report, droppable = false) {
      const id = ++this.lastId;
      return new Promise((resolve) => {
        this.waiting.set(id, {resolve, report, droppable});
        this.worker.postMessage({...request, id}, transfer);
      });
    },
    drop() {
      for (const w of this.waiting.values()) w.resolve({ok: false, dropped: true});
      this.waiting.clear();
      this.worker.terminate();
      this.start();
    },
    dropPreviews() {
      if ([...this.waiting.values()].every((w) => w.droppable)) this.drop();
    },
  };

  // Page work runs one step at a time, so that an undo never overtakes the apply before it.
  // A step that returns kDropped was replaced by a newer one and does not count as finished.
  const kDropped = Symbol('dropped');
  let queue = Promise.resolve();
  let steps = 0;
  function serial(step) {
    steps++;
    const run = queue.then(async () => {
      setBusy(true);
      let result = kDropped;
      try {
        result = await step();
      } finally {
        if (--steps === 0) setBusy(false);
        if (result !== kDropped) finish();
      }
      return result;
    });
    queue = run.catch(() => {});
    return run;
  }

  // --- what the page shows -----------------------------------------------------------------------------------------

  // What the page is doing, for people (the progress bar) and for scripts (data-busy, data-finished).
  function setBusy(busy) {
    if (busy) document.body.dataset.busy = '';
    else delete document.body.dataset.busy;
  }

  // The start (a link, an address, the document kept) counts as one step however many it takes.
  let starting = true;
  function finish() {
    progress.value = 0;
    progressText.textContent = '';
    if (!starting) document.body.dataset.finished = String(++finished);
  }

  function showError(text) {
    errorLine.textContent = text;
    errorLine.hidden = false;
    statusLine.textContent = '';
  }

  // A refusal outside a step of the engine (a file too large, a failed fetch) ends the attempt as a step would.
  function refuse(text) {
    showError(text);
    finish();
  }

  function clearError() {
    errorLine.hidden = true;
    errorLine.textContent = '';
  }

  function say(text) {
    statusLine.textContent = text;
  }

  // The page cannot run (opened from disk, or no workers): say so and how to serve it.
  function fatal(error) {
    const fromDisk = location.protocol === 'file:';
    showError(fromDisk
      ? 'This page must be served by a web server, as browsers do not start its engine from a file:// address. ' +
        'Run   python3 -m http.server -d build/web 8000   and open http://localhost:8000/'
      : `The engine cannot start in this browser: ${error && error.message || error}`);
    document.querySelectorAll('button, input').forEach((control) => { control.disabled = true; });
    finish();
  }

  function drawViews(views, mask = 0x3F) {
    views.forEach((pixels, i) => {
      if (pixels && (mask >> i) & 1) {
        viewCanvases[i].getContext('2d').putImageData(new ImageData(pixels, kSize, kSize), 0, 0);
      }
    });
    if (large.open && (mask >> largeLayer) & 1) drawLarge(largeLayer);
  }

  function showLines(lines) {
    // One block per record, so that a long line wraps under its own start; the text stays --info's, line for line.
    records.replaceChildren(...lines.split('\n').filter((line) => line).map((line) => {
      const record = document.createElement('span');
      record.textContent = `${line}\n`;
      return record;
    }));
  }

  // Takes a changed document from the worker: the pixels of its mask and its lines.
  function takeDocument(message) {
    const pixels = (list) => list.map((b) => b && new Uint8ClampedArray(b));
    const layers = pixels(message.layers), views = pixels(message.views);
    for (let i = 0; i < 6; i++) {
      if (layers[i]) {
        shown.layers[i] = layers[i];
        shown.views[i] = views[i];
      }
    }
    shown.lines = message.lines;
    drawViews(shown.views, message.mask);
    showLines(message.lines);
    clearError();
    updateState();
  }

  function updateState() {
    $('#undo').disabled = doc.applied === 0;
    $('#redo').disabled = doc.applied >= doc.records.length;
    const changed = modified();
    nameLabel.textContent = doc.name;
    $('#modified').hidden = !changed;
    document.title = `${doc.name}${changed ? ' *' : ''} - Ombrel`;
    keepAddress();
    store();
  }

  function setCurrent(index) {
    current = index;
    figures.forEach((figure, i) => figure.classList.toggle('current', i === index));
    viewCanvases.forEach((canvas, i) => canvas.setAttribute('aria-current', String(i === index)));
  }

  function setSeed(value) {
    seed = value;
    seedBox.value = String(value);
  }

  // The keyboard rests on the views after a document opens, so that 1 to 6 and the shortcuts work at once.
  function focusViews() {
    viewCanvases[current].focus({preventScroll: true});
  }

  // --- opening -----------------------------------------------------------------------------------------------------

  // kind 'document' (a .vex file) or 'text' (a recipe text); the name is shown in front of a reason, as the tools
  // show the path. history ({records, applied, savedBytes}) restores an undo history kept across a reload; with
  // seed the replay starts there (else at 0: another document starts as saved); keepFocus leaves the keyboard focus
  // where it is.
  function open(kind, name, bytes, {history = null, seed: newSeed = 0, keepFocus = false} = {}) {
    // A newer document replaces whatever the engine is still doing: its result is of no use any more.
    if (engine.waiting.size) engine.drop();
    return serial(async () => {
      if (bytes.byteLength > kMaxFileBytes) {
        showError(`${name}: the file is larger than 256 MiB`);
        return false;
      }
      const answer = await engine.call({kind, bytes, seed: newSeed}, [bytes]);
      if (answer.dropped) return kDropped;
      if (!answer.ok) {
        showError(`${name}: ${answer.reason}`);
        // The worker's document may now differ from the page's (a refused one changes nothing, a stopped worker
        // was replaced).
        return false;
      }
      const file = new Uint8Array(answer.file);
      doc.name = name;
      doc.records = history ? history.records : splitRecords(file, answer.ends);
      doc.applied = history ? history.applied : doc.records.length;
      doc.savedBytes = history ? history.savedBytes : file;
      setSeed(newSeed);
      shown = {layers: [], views: [], lines: ''};
      takeDocument(answer);
      say('');
      if (!keepFocus) focusViews();
      return true;
    });
  }

  // A name ending in .vex is a document and one ending in .txt a recipe text; any other (a link such as
  // "texture?raw=1") is a document when it starts with "vex0" and a recipe text otherwise.
  function kindOf(name, bytes) {
    const path = name.split(/[?#]/)[0];
    if (/\.vex$/i.test(path)) return 'document';
    if (/\.txt$/i.test(path)) return 'text';
    const head = new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength));
    return head.length === 4 && String.fromCharCode(...head) === 'vex0' ? 'document' : 'text';
  }

  const baseName = (name) => {
    const last = name.split(/[?#]/)[0].split('/').pop().replace(/\.(vex|txt)$/i, '').replace(/\s+/g, '-');
    return last || 'document';
  };

  async function openFile(file) {
    if (file.size > kMaxFileBytes) {
      refuse(`${file.name}: the file is larger than 256 MiB`);
      return;
    }
    let bytes;
    try {
      bytes = await file.arrayBuffer();
    } catch (error) {
      refuse(`${file.name}: ${error.message}`);
      return;
    }
    await open(kindOf(file.name, bytes), file.name, bytes);
  }

  async function openUrl(url) {
    let bytes;
    try {
      const response = await fetch(new URL(url, location.href));
      if (!response.ok) {
        refuse(`${url}: cannot be fetched (HTTP ${response.status})`);
        return false;
      }
      bytes = await response.arrayBuffer();
    } catch (error) {
      const other = new URL(url, location.href).origin !== location.origin;
      refuse(`${url}: cannot be fetched` + (other
        ? ' (its server does not let other sites read it, no CORS header, or it cannot be reached)'
        : ` (${error.message})`));
      return false;
    }
    return open(kindOf(url, bytes), url, bytes);
  }

  const newDocument = () => open('document', 'Untitled', new Uint8Array([...kMagic, 0]).buffer);

  // Another document replaces this one and its history, and the kept copy with them: changes not saved are asked
  // about first, as the desktop editor asks.
  const mayReplace = () => !modified() || confirm(`Replace ${doc.name} and its unsaved changes?`);

  // --- share links -------------------------------------------------------------------------------------------------

  // The bytes through a compression or decompression stream, read a piece at a time; more than limit bytes out is
  // an error, so that a small link that unpacks to gigabytes stops at the limit instead of filling the tab's memory.
  async function pipe(bytes, stream, limit = Infinity) {
    const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
    const pieces = [];
    let length = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      length += value.length;
      if (length > limit) {
        reader.cancel();
        throw new RangeError(`it unpacks to more than ${limit / (1 << 20)} MiB`);
      }
      pieces.push(value);
    }
    const out = new Uint8Array(length);
    let at = 0;
    for (const piece of pieces) {
      out.set(piece, at);
      at += piece.length;
    }
    return out;
  }

  function base64url(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function fromBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('the link holds characters that are not base64url');
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  }

  // The fragment "vex=<base64url of the raw DEFLATE of the document's bytes>".
  async function fragmentOf(bytes) {
    return `vex=${base64url(await pipe(bytes, new CompressionStream('deflate-raw')))}`;
  }

  // The link's fragment of the document on view: its "vex=" and, after it, "&seed=N" for a seed other than 0.
  async function linkFragment() {
    const fragment = await fragmentOf(documentBytes());
    return seed ? `${fragment}&seed=${seed}` : fragment;
  }

  // A seed as typed or linked: a whole number from 0 to 4294967295; throws with the reason otherwise.
  function seedOf(text) {
    if (!/^\d{1,10}$/.test(text) || Number(text) > kMaxSeed) {
      throw new Error(`the seed must be a whole number from 0 to ${kMaxSeed}, not "${text}"`);
    }
    return Number(text);
  }

  // A link's fragment: {vex, seed} when it holds a document, null otherwise; throws when its seed is bad.
  function parseFragment(fragment) {
    const [vex, ...rest] = fragment.split('&');
    if (!vex.startsWith('vex=')) return null;
    let linkedSeed = 0;
    for (const part of rest) {
      if (part.startsWith('seed=')) linkedSeed = seedOf(part.slice(5));
    }
    return {vex: vex.slice(4), seed: linkedSeed};
  }

  async function bytesOfFragment(fragment) {
    let packed;
    try {
      packed = fromBase64url(fragment);
    } catch (error) {
      throw new Error(`the link is damaged: ${error.message}`);
    }
    try {
      return await pipe(packed, new DecompressionStream('deflate-raw'), kMaxFileBytes);
    } catch (error) {
      throw new Error(error instanceof RangeError ? `the link is too large: ${error.message}`
        : 'the link is damaged: its data is not raw DEFLATE');
    }
  }

  const pageAddress = () => location.origin + location.pathname;

  // The address follows the document shown while its link fits; otherwise it is the bare page.
  let addressVersion = 0;
  async function keepAddress() {
    const version = ++addressVersion;
    const fragment = await linkFragment();
    if (version !== addressVersion) return;
    const address = fragment.length <= kMaxLinkBytes ? `${location.pathname}#${fragment}` : location.pathname;
    if (location.pathname + location.search + location.hash !== address) history.replaceState(null, '', address);
  }

  async function share() {
    const fragment = await linkFragment();
    const box = $('#share-box');
    if (fragment.length > kMaxLinkBytes) {
      box.hidden = true;
      showError(`${doc.name}: its link would be ${Math.ceil(fragment.length / 1024)} KiB, more than 64 KiB ` +
                '(imported pictures make documents large): share the file instead, which Save downloads.');
      $('#save').focus();
      return;
    }
    const link = `${pageAddress()}#${fragment}`;
    const field = $('#share-link');
    field.value = link;
    box.hidden = false;
    try {
      await navigator.clipboard.writeText(link);
      say(`Link copied (${link.length} characters).`);
    } catch {
      field.focus();
      field.select();
      say('Copy the link from the field.');
    }
  }

  // --- keeping work ------------------------------------------------------------------------------------------------

  // How many records the saved document is, when it is the first records of the history (as after Save, Open or
  // New); -1 when it is another document (one the history has been undone and changed away from).
  function savedRecordCount() {
    if (!doc.savedBytes) return -1;
    let length = kMagic.length + 1;
    for (let n = 0; n <= doc.records.length; n++) {
      if (length === doc.savedBytes.length) return sameBytes(documentBytes(n), doc.savedBytes) ? n : -1;
      if (n < doc.records.length) length += doc.records[n].length;
    }
    return -1;
  }

  // The document and its history kept in the browser's storage for a reload. When the storage refuses it, no older
  // copy stays behind to come back as if it were the latest, and the page says so for as long as that lasts.
  function store() {
    const all = new Uint8Array(doc.records.reduce((n, r) => n + r.length, 0));
    const lengths = [];
    let at = 0;
    for (const r of doc.records) {
      all.set(r, at);
      at += r.length;
      lengths.push(r.length);
    }
    const savedRecords = savedRecordCount();
    try {
      localStorage.setItem(kStorageKey, JSON.stringify({
        name: doc.name, applied: doc.applied, lengths, records: base64url(all), current, seed, savedRecords,
        saved: savedRecords < 0 && doc.savedBytes ? base64url(doc.savedBytes) : '',
      }));
    } catch {
      try {
        localStorage.removeItem(kStorageKey);
      } catch {
        // storage that is switched off refuses this too
      }
      showError('The browser keeps no copy of this document (its storage is full or off): a reload would lose it. ' +
                'Save it before closing the page.');
    }
  }

  // The document and history kept before a reload: {name, history, bytes}, or null.
  function stored() {
    try {
      const kept = JSON.parse(localStorage.getItem(kStorageKey));
      if (!kept) return null;
      const all = fromBase64url(kept.records);
      const list = [];
      let at = 0;
      for (const length of kept.lengths) {
        list.push(all.slice(at, at + length));
        at += length;
      }
      doc.records = list;
      doc.applied = kept.applied;
      const savedBytes = Number.isInteger(kept.savedRecords) && kept.savedRecords >= 0 &&
        kept.savedRecords <= list.length ? documentBytes(kept.savedRecords) : kept.saved ? fromBase64url(kept.saved) : null;
      const history = {records: list, applied: kept.applied, savedBytes};
      const bytes = documentBytes();
      const keptSeed = Number.isInteger(kept.seed) && kept.seed >= 0 && kept.seed <= kMaxSeed ? kept.seed : 0;
      return {name: kept.name, history, bytes, current: kept.current | 0, seed: keptSeed};
    } catch {
      return null;
    }
  }

  window.addEventListener('beforeunload', (event) => {
    // A page whose engine never started holds no work to lose.
    if (!catalog || !modified()) return;
    event.preventDefault();
    event.returnValue = '';
  });

  // --- editing -----------------------------------------------------------------------------------------------------

  // Appends a record the worker made or took: it drops the redo tail, as the desktop editor does.
  function appended(answer, record) {
    doc.records.splice(doc.applied, Infinity, new Uint8Array(record));
    doc.applied++;
    takeDocument(answer);
  }

  function applyOperation(operation, values, picture = null) {
    return serial(async () => {
      const request = {kind: 'apply', operation, layer: current, values, picture};
      const answer = await engine.call(request, picture ? [picture] : []);
      if (answer.dropped) return kDropped;
      if (!answer.ok) return showError(`${catalog.operations[operation].name}: ${answer.reason}`);
      appended(answer, answer.record);
    });
  }

  function undo() {
    if (doc.applied === 0) return Promise.resolve();
    return serial(async () => {
      // As on the desktop: the applied records but the last, replayed from cleared layers.
      const bytes = documentBytes(doc.applied - 1);
      const answer = await engine.call({kind: 'document', bytes: bytes.buffer, seed}, [bytes.buffer]);
      if (answer.dropped) return kDropped;
      if (!answer.ok) return showError(`Undo: ${answer.reason}`);
      doc.applied--;
      takeDocument(answer);
    });
  }

  function redo() {
    if (doc.applied >= doc.records.length) return Promise.resolve();
    return serial(async () => {
      const record = doc.records[doc.applied].slice();
      const answer = await engine.call({kind: 'append', record: record.buffer}, [record.buffer]);
      if (answer.dropped) return kDropped;
      if (!answer.ok) return showError(`Redo: ${answer.reason}`);
      doc.applied++;
      takeDocument(answer);
    });
  }

  // The document on view replayed again, from the seed newSeed: the records and the history stay. It waits for the
  // steps before it (an apply just made is part of what it replays) and drops none of them. The seed box shows the
  // seed in use again when the replay does not happen.
  function replay(newSeed = seed, {keepFocus = false} = {}) {
    return serial(async () => {
      const bytes = documentBytes();
      const answer = await engine.call({kind: 'document', bytes: bytes.buffer, seed: newSeed}, [bytes.buffer]);
      if (!answer.ok) seedBox.value = String(seed);
      if (answer.dropped) return kDropped;
      if (!answer.ok) return showError(`${doc.name}: ${answer.reason}`);
      setSeed(newSeed);
      takeDocument(answer);
      if (!keepFocus) focusViews();
    });
  }
  const recalculate = () => replay();

  // --- panels ------------------------------------------------------------------------------------------------------

  const plain = (caption) => caption.replace(/&(.)/g, '$1');
  const editable = (operation) => operation.parameters.some((p) => p.type !== kConstant && p.type !== kPicture);

  // The panel of an operation: one control per parameter (a slide bar and a number box for an integer, a list for
  // a selection), a live preview of the current layer as the values change, OK (Enter) or Cancel (Escape).
  let panelState = null;

  function openPanel(operation, caption) {
    const controls = $('#controls');
    controls.replaceChildren();
    const readers = [];
    operation.parameters.forEach((p, i) => {
      const id = `parameter${i}`;
      if (p.type === kConstant || p.type === kPicture) {
        readers.push(() => p.default);
        return;
      }
      const row = document.createElement('div');
      row.className = 'control';
      const label = document.createElement('label');
      label.textContent = p.label;
      label.htmlFor = id;
      row.append(label);
      if (p.type === kInteger) {
        const slider = document.createElement('input');
        Object.assign(slider, {type: 'range', min: p.min, max: p.max, value: p.default, id});
        const number = document.createElement('input');
        Object.assign(number, {type: 'number', min: p.min, max: p.max, value: p.default, step: 1});
        number.setAttribute('aria-label', `${p.label} value`);
        slider.addEventListener('input', () => { number.value = slider.value; preview(); });
        number.addEventListener('input', () => {
          if (number.value !== '' && number.checkValidity()) {
            slider.value = number.value;
            preview();
          }
        });
        row.append(slider, number);
        readers.push(() => {
          const v = Math.round(Number(number.value));
          if (number.value === '' || !Number.isFinite(v) || v < p.min || v > p.max) {
            throw new Error(`${p.label} must be a whole number from ${p.min} to ${p.max}`);
          }
          return v;
        });
      } else {
        const list = document.createElement('select');
        list.id = id;
        p.choices.forEach((choice, c) => list.add(new Option(choice, c, false, c === p.default)));
        list.addEventListener('change', preview);
        row.append(list);
        readers.push(() => Number(list.value));
      }
      controls.append(row);
    });
    $('#panel-title').textContent = `${plain(caption).replace(/\.\.\.$/, '')} - Layer ${current + 1}`;
    panelState = {operation, readers, running: false, again: false, started: 0};
    panel.returnValue = '';
    panel.showModal();
    preview();
  }

  function panelValues() {
    return panelState.readers.map((read) => read());
  }

  // The preview of the panel's values on the current layer. While one runs, a newer change waits for it when it is
  // quick and replaces it when it has run a while.
  async function preview() {
    const state = panelState;
    if (!state) return;
    let values;
    try {
      values = panelValues();
    } catch {
      return;  // a number box being typed into
    }
    document.body.dataset.previewing = '';
    if (state.running) {
      state.again = true;
      if (performance.now() - state.started > 150) engine.dropPreviews();
      return;
    }
    state.running = true;
    state.again = false;
    state.started = performance.now();
    const answer = await engine.call({kind: 'preview', operation: state.operation.id, layer: current, values}, [],
                                     false);
    state.running = false;
    if (panelState !== state) return;
    if (answer.ok) {
      drawViews(answer.views.map((b) => b && new Uint8ClampedArray(b)), answer.mask);
      state.mask = (state.mask || 0) | answer.mask;
      document.body.dataset.previews = String(Number(document.body.dataset.previews || 0) + 1);
    } else if (!answer.dropped) {
      showError(`${state.operation.name}: ${answer.reason}`);
    }
    if (state.again) preview();
    else delete document.body.dataset.previewing;
  }

  function closePanel() {
    const state = panelState;
    panelState = null;
    delete document.body.dataset.previewing;
    if (panel.open) panel.close();
    // The views as the document has them: the preview is gone.
    if (state && state.mask) drawViews(shown.views, state.mask);
    focusViews();
    return state;
  }

  panel.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!panelState) return;
    let values;
    try {
      values = panelValues();
    } catch (error) {
      showError(`${panelState.operation.name}: ${error.message}`);
      return;
    }
    const state = closePanel();
    applyOperation(state.operation.id, values);
  });
  // Enter applies from any control (a list or a slide bar submits nothing by itself); on a button it presses it.
  panel.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.target.tagName === 'BUTTON') return;
    event.preventDefault();
    panel.querySelector('form').requestSubmit($('#ok'));
  });
  $('#cancel').addEventListener('click', () => closePanel());
  panel.addEventListener('cancel', (event) => {  // Escape
    event.preventDefault();
    closePanel();
  });

  function runOperation(id, caption) {
    const operation = catalog.operations[id];
    if (id === catalog.import.operation) {
      $('#picture').click();
      return;
    }
    if (editable(operation)) openPanel(operation, caption);
    else applyOperation(id, operation.parameters.map((p) => p.default));
  }

  // --- menus -------------------------------------------------------------------------------------------------------

  const commands = {
    undo, redo, recalculate,
    copy: () => copyLayer(),
  };

  function buildMenus() {
    const nav = $('#menus');
    for (const menu of catalog.menus) {
      const details = document.createElement('details');
      details.className = 'menu';
      const summary = document.createElement('summary');
      summary.textContent = plain(menu.title);
      const list = document.createElement('div');
      list.className = 'items';
      list.setAttribute('role', 'menu');
      list.setAttribute('aria-label', plain(menu.title));
      for (const item of menu.items) {
        if (item.command === 'separator') {
          list.append(document.createElement('hr'));
          continue;
        }
        const button = document.createElement('button');
        button.type = 'button';
        button.setAttribute('role', 'menuitem');
        button.textContent = plain(item.caption);
        if (item.ctrlKey) {
          const key = document.createElement('kbd');
          key.textContent = `Ctrl+${item.ctrlKey}`;
          button.append(key);
        }
        if (item.operation) button.dataset.operation = item.operation;
        button.addEventListener('click', () => {
          details.open = false;
          if (item.command === 'operation') runOperation(item.operation, item.caption);
          else commands[item.command]();
        });
        list.append(button);
      }
      // The keyboard moves through an open menu with the arrow keys, Home and End, as through the desktop's.
      const moveIn = (event) => {
        const items = [...list.querySelectorAll('button')];
        const at = items.indexOf(document.activeElement);
        const next = {ArrowDown: (at + 1) % items.length, ArrowUp: (at - 1 + items.length) % items.length,
                      Home: 0, End: items.length - 1}[event.key];
        if (next === undefined) return;
        event.preventDefault();
        details.open = true;
        items[at < 0 && event.key === 'ArrowUp' ? items.length - 1 : next].focus();
      };
      list.addEventListener('keydown', moveIn);
      summary.addEventListener('keydown', (event) => {
        if (event.key === 'ArrowDown' || event.key === 'ArrowUp') moveIn(event);
      });
      details.append(summary, list);
      details.addEventListener('toggle', () => {
        if (details.open) nav.querySelectorAll('details[open]').forEach((d) => { if (d !== details) d.open = false; });
      });
      details.addEventListener('keydown', (event) => {
        if (event.key === 'Escape' && details.open) {
          details.open = false;
          summary.focus();
        }
      });
      nav.append(details);
    }
    document.addEventListener('click', (event) => {
      nav.querySelectorAll('details[open]').forEach((d) => { if (!d.contains(event.target)) d.open = false; });
    });
  }

  // The desktop accelerators of the operations (Ctrl+I inverts), where the browser passes them on.
  function shortcutOf(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
    const key = event.key.toUpperCase();
    if (key === 'S' && !event.shiftKey) return () => save();
    if (key === 'Z') return event.shiftKey ? redo : undo;
    if (key === 'Y' && !event.shiftKey) return redo;
    if (!catalog || event.shiftKey) return null;
    for (const menu of catalog.menus) {
      for (const item of menu.items) {
        if (item.command === 'operation' && item.ctrlKey === key) return () => runOperation(item.operation, item.caption);
      }
    }
    return null;
  }

  const typing = (element) => element && (element.isContentEditable ||
    /^(INPUT|TEXTAREA|SELECT)$/.test(element.tagName) && !['button', 'range', 'checkbox'].includes(element.type));

  document.addEventListener('keydown', (event) => {
    if (panel.open || large.open || exportBox.open || sheetBox.open) return;
    const action = shortcutOf(event);
    if (action) {
      // Undo in a text field is the field's own.
      if (typing(document.activeElement) && ['Z', 'Y'].includes(event.key.toUpperCase())) return;
      event.preventDefault();
      action();
      return;
    }
    if (!event.ctrlKey && !event.metaKey && !event.altKey && /^[1-6]$/.test(event.key) &&
        !typing(document.activeElement)) {
      event.preventDefault();
      setCurrent(Number(event.key) - 1);
      store();
    }
  });

  // --- files -------------------------------------------------------------------------------------------------------

  function download(bytes, name, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type}));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  function save() {
    return serial(async () => {
      const bytes = documentBytes();
      download(bytes, `${baseName(doc.name)}.vex`, 'application/octet-stream');
      doc.savedBytes = bytes;
      updateState();
      say(`Saved ${baseName(doc.name)}.vex (${bytes.length} bytes).`);
    });
  }

  async function downloadPng(index) {
    if (!shown.layers[index]) return;
    const bytes = await OmbrelPng.encode(shown.layers[index], kSize, kSize);
    download(bytes, `${baseName(doc.name)}-layer${index + 1}.png`, 'image/png');
  }

  async function copyLayer() {
    try {
      const bytes = await OmbrelPng.encode(shown.layers[current], kSize, kSize);
      await navigator.clipboard.write([new ClipboardItem({'image/png': new Blob([bytes], {type: 'image/png'})})]);
      say(`Layer ${current + 1} copied.`);
    } catch (error) {
      showError(`Copy to Clipboard: the browser refused (${error.message})`);
    }
  }

  // The layer large, 2 x 2 copies of its view edge to edge, so that a seam would show where they meet.
  let largeLayer = 0;
  function drawLarge(index) {
    largeLayer = index;
    const context = largeCanvas.getContext('2d');
    const image = viewCanvases[index].getContext('2d').getImageData(0, 0, kSize, kSize);
    for (let y = 0; y < 2; y++) {
      for (let x = 0; x < 2; x++) context.putImageData(image, x * kSize, y * kSize);
    }
    $('#large-caption').textContent = ` Layer ${index + 1}, tiled 2 x 2`;
  }

  figures.forEach((figure, i) => {
    const canvas = viewCanvases[i];
    canvas.addEventListener('mousedown', () => setCurrent(i));
    canvas.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        setCurrent(i);
      }
    });
    canvas.addEventListener('dblclick', () => {
      drawLarge(i);
      if (!large.open) large.showModal();
    });
    figure.querySelector('button.tile').addEventListener('click', () => {
      drawLarge(i);
      if (!large.open) large.showModal();
    });
    figure.querySelector('button.png').addEventListener('click', () => downloadPng(i));
    figure.querySelector('button.export').addEventListener('click', () => openExport(i));
  });
  large.querySelector('button.png').addEventListener('click', () => downloadPng(largeLayer));
  $('#close').addEventListener('click', () => large.close());
  large.addEventListener('click', (event) => {
    if (event.target === large) large.close();  // a click on the backdrop
  });
  large.addEventListener('close', () => viewCanvases[largeLayer].focus());

  $('#new').addEventListener('click', () => {
    if (mayReplace()) newDocument();
  });
  $('#open').addEventListener('click', () => {
    if (mayReplace()) $('#file').click();
  });
  $('#file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) openFile(file);
  });
  $('#save').addEventListener('click', () => save());
  $('#share').addEventListener('click', () => share());
  $('#undo').addEventListener('click', () => undo());
  $('#redo').addEventListener('click', () => redo());
  $('#import').addEventListener('click', () => runOperation(catalog.import.operation, catalog.import.caption));
  $('#picture').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) importPicture(file);
  });

  // Import Layer: the picture decoded and scaled by the engine, as the desktop editor imports it.
  function importPicture(file) {
    return serial(async () => {
      if (file.size > kMaxFileBytes) return showError(`${file.name}: the file is larger than 256 MiB`);
      const bytes = await file.arrayBuffer();
      const answer = await engine.call({kind: 'import', name: file.name, bytes, layer: current}, [bytes]);
      if (answer.dropped) return kDropped;
      if (!answer.ok) return showError(`${file.name}: ${answer.reason}`);
      appended(answer, answer.record);
    });
  }

  // The recipe text: "Records to text" gives the records without their offsets and ids, so that a renamed
  // operation compiles; Render replaces the document by the text's (an empty text is refused).
  function renderText() {
    if (!recipe.value.trim()) {
      refuse('recipe text: it is empty; type records, one a line, or press Records to text first');
      return;
    }
    if (modified() && !confirm('Replace the document and its unsaved changes by the recipe text?')) return;
    open('text', 'recipe text', new TextEncoder().encode(recipe.value).buffer, {seed});
  }
  $('#render').addEventListener('click', renderText);
  recipe.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      renderText();
    }
  });
  $('#edit').addEventListener('click', () => {
    recipe.value = shown.lines.split('\n').filter((line) => line)
      .map((line) => line.replace(/^offset \d+: id \d+ /, '')).join('\n');
    recipe.focus();
  });

  // --- the seed, downloads at a size, normal maps and variations ----------------------------------------------------

  // A new seed replays the document from it; the document and its history stay as they are.
  seedBox.addEventListener('change', () => {
    const text = seedBox.value.trim();
    let value;
    try {
      value = seedOf(text);
    } catch (error) {
      showError(`Seed: ${error.message}`);
      seedBox.value = String(seed);
      return;
    }
    if (value === seed) {
      seedBox.value = String(seed);
      return;
    }
    replay(value, {keepFocus: true});
  });
  seedBox.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      seedBox.dispatchEvent(new Event('change'));
    } else if (event.key === 'Escape') {
      seedBox.value = String(seed);
    }
  });

  // A picture made from the document in a worker of its own, so that the page and its engine stay free while it
  // runs (a layer at 4096 x 4096 takes a while): one at a time, with its progress in the status bar and a Stop
  // button. It starts once the page's own steps before it have ended, so that it takes the document and the seed as
  // they are after an apply, an undo or a new seed just made. Resolves to the worker's answer with the seed it
  // replayed from ({ok: false, reason} when refused, stopped or out of memory).
  let job = null;
  let jobsDone = 0;
  function runJob(request, label) {
    if (job) {
      showError(`${label}: ${job.label} is still being made; wait for it or press Stop`);
      return Promise.resolve(null);
    }
    const bar = $('#job');
    $('#job-progress').value = 0;
    $('#job-text').textContent = label;
    bar.hidden = false;
    let stopped = false;
    job = {label, resolve: () => { stopped = true; }};  // Stop before the worker started
    let worker = null;
    const result = queue.then(() => new Promise((resolve) => {
      if (stopped) return resolve({ok: false, stopped: true});
      const bytes = documentBytes().buffer;
      const jobSeed = seed;
      const done = (answer) => resolve({...answer, seed: jobSeed});
      try {
        worker = new Worker('worker.js');
      } catch (error) {
        return done({ok: false, reason: `the browser did not start a worker (${error.message})`});
      }
      job.resolve = done;
      worker.onmessage = (event) => {
        const message = event.data;
        if (message.type === 'progress') {
          $('#job-progress').value = message.fraction;
          $('#job-text').textContent = `${label}:${message.text || ''}`;
        } else if (message.type === 'failed') {
          done({ok: false, reason: /OOM|memory/i.test(message.reason)
            ? 'this browser tab ran out of memory; try a smaller size, or close other tabs'
            : `the replay stopped: ${message.reason}`});
        } else {
          done(message);
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        done({ok: false, reason: event.message || 'the engine did not start'});
      };
      engineCode.then((module) => {
        worker.postMessage({kind: 'code', module});
        worker.postMessage({...request, id: 1, bytes, seed: jobSeed}, [bytes]);
      });
    }));
    return result.then((answer) => {
      if (worker) worker.terminate();
      job = null;
      bar.hidden = true;
      if (answer.ok) clearError();
      else if (!answer.stopped) showError(`${label}: ${answer.reason}`);
      document.body.dataset.jobs = String(++jobsDone);
      return answer;
    });
  }
  $('#job-stop').addEventListener('click', () => {
    if (job) job.resolve({ok: false, stopped: true});
    say('Stopped.');
  });

  const kKinds = ['', '-normal-opengl', '-normal-directx'];
  const kKindNames = ['', ' normal map (OpenGL)', ' normal map (DirectX)'];

  // One layer at a size, or its normal map, as a PNG file.
  async function downloadLayer(index, size, kind) {
    const name = `${baseName(doc.name)}-layer${index + 1}${kKinds[kind]}${size === kSize ? '' : `-${size}`}.png`;
    if (size === kSize && kind === 0) {
      // The document's own pixels are on view already.
      await downloadPng(index);
      document.body.dataset.jobs = String(++jobsDone);
      return;
    }
    const label = `Layer ${index + 1}${kKindNames[kind]} at ${size} x ${size}`;
    const answer = await runJob({kind: 'export', size, layer: index, normal: kind}, label);
    if (!answer || !answer.ok) return;
    download(new Uint8Array(answer.png), name, 'image/png');
    say(`${label}: ${name}`);
  }

  let exportLayer = 0;
  function openExport(index) {
    exportLayer = index;
    $('#export-title').textContent = `Download Layer ${index + 1}`;
    exportBox.showModal();
  }
  exportBox.addEventListener('submit', (event) => {
    event.preventDefault();
    exportBox.close();
    downloadLayer(exportLayer, Number($('#export-size').value), Number($('#export-kind').value));
  });
  $('#export-cancel').addEventListener('click', () => exportBox.close());
  exportBox.addEventListener('close', () => viewCanvases[exportLayer].focus({preventScroll: true}));

  // The variations sheet: the current layer at the seeds from the seed box's on, as ombrel-render --variations
  // draws it.
  let sheetPng = null;
  let sheetLayer = 0;
  async function makeSheet() {
    const count = Number($('#sheet-count').value);
    if (!Number.isInteger(count) || count < 1 || count > 64) {
      $('#sheet-note').textContent = 'How many: a whole number from 1 to 64.';
      return;
    }
    $('#sheet-make').disabled = true;
    $('#sheet-note').textContent = `Replaying Layer ${sheetLayer + 1} at ${count} seeds...`;
    const label = `Variations of Layer ${sheetLayer + 1}`;
    const answer = await runJob({kind: 'variations', count, layer: sheetLayer}, label);
    $('#sheet-make').disabled = false;
    if (!answer || !answer.ok) {
      const why = answer ? answer.reason : errorLine.textContent;
      $('#sheet-note').textContent = answer && answer.stopped ? 'Stopped.' : why;
      return;
    }
    const first = answer.seed;
    const last = (first + count - 1) % (kMaxSeed + 1);
    sheetCanvas.width = answer.width;
    sheetCanvas.height = answer.height;
    sheetCanvas.getContext('2d').putImageData(
      new ImageData(new Uint8ClampedArray(answer.rgba), answer.width, answer.height), 0, 0);
    const name = `${baseName(doc.name)}-layer${sheetLayer + 1}-seeds-${first}-${last}.png`;
    sheetPng = {bytes: new Uint8Array(answer.png), name};
    $('#sheet-png').disabled = false;
    $('#sheet-note').textContent = (count === 1 ? `Seed ${first}.` : `Seeds ${first} to ${last}.`) +
      (answer.drewRandom ? '' : ' This document draws no random numbers: every seed gives the same layer.');
  }
  $('#variations').addEventListener('click', () => {
    sheetLayer = current;
    $('#sheet-title').textContent = `Variations of Layer ${current + 1}`;
    sheetPng = null;
    $('#sheet-png').disabled = true;
    sheetCanvas.width = 0;
    sheetCanvas.height = 0;
    sheetBox.showModal();
    makeSheet();
  });
  $('#sheet-make').addEventListener('click', () => makeSheet());
  $('#sheet-count').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      makeSheet();
    }
  });
  $('#sheet-png').addEventListener('click', () => {
    if (sheetPng) download(sheetPng.bytes, sheetPng.name, 'image/png');
  });
  sheetBox.addEventListener('close', () => $('#variations').focus({preventScroll: true}));

  // Dropping a file anywhere opens it.
  let dragDepth = 0;
  const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth++;
    dropHint.hidden = false;
  });
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      dropHint.hidden = true;
    }
  });
  window.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth = 0;
    dropHint.hidden = true;
    const file = event.dataTransfer.files[0];
    if (file && mayReplace()) openFile(file);
  });
  // A link typed or pasted into the address bar; declined, the address shows the document on view again.
  window.addEventListener('hashchange', () => {
    if (mayReplace()) openLink(location.hash.replace(/^#/, ''));
    else keepAddress();
  });

  async function openLink(fragment) {
    let bytes, link;
    try {
      link = parseFragment(fragment);
      if (!link) return false;
      bytes = await bytesOfFragment(link.vex);
    } catch (error) {
      showError(`link: ${error.message}`);
      return false;
    }
    if (sameBytes(bytes, documentBytes()) && link.seed === seed) return true;
    return open('document', 'link', bytes.buffer, {seed: link.seed});
  }

  // --- start -------------------------------------------------------------------------------------------------------

  async function start() {
    setCurrent(0);
    // Until a document is shown the views show cleared layers: opaque black.
    viewCanvases.forEach((canvas) => canvas.getContext('2d').fillRect(0, 0, kSize, kSize));
    engine.start();
    if (!engine.worker) return;
    const answer = await engine.call({kind: 'catalog'});
    if (!answer.ok) {
      fatal(answer.reason);
      return;
    }
    catalog = answer.catalog;
    buildMenus();
    const fragment = location.hash.replace(/^#/, '');
    const linked = new URLSearchParams(location.search).get('doc');
    const kept = stored();
    doc.records = [];
    doc.applied = 0;
    let linkBytes = null, linkError = '', link = null;
    try {
      link = parseFragment(fragment);
      if (link) linkBytes = await bytesOfFragment(link.vex);
    } catch (error) {
      linkError = `link: ${error.message}`;
    }
    if (linkError) showError(linkError);
    const restore = async (keptSeed = kept.seed) => {
      setCurrent(Math.min(5, kept.current));
      // A copy: the worker takes the bytes it is sent, and a failed restore is tried once more below.
      return open('document', kept.name, kept.bytes.slice().buffer, {history: kept.history, seed: keptSeed});
    };
    // A reload: the document kept, with its undo history (and the link's seed).
    if (kept && !fragment && !linked && await restore()) return;
    if (kept && linkBytes && sameBytes(linkBytes, kept.bytes) && await restore(link.seed)) return;
    if (linkBytes && await open('document', 'link', linkBytes.buffer, {seed: link.seed})) return;
    if (linked && !fragment && await openUrl(linked)) return;
    // A bad link or address: its reason stays on view over the document kept, or a new one.
    const reason = errorLine.hidden ? '' : errorLine.textContent;
    if (!(kept && await restore())) await newDocument();
    if (reason) showError(reason);
  }
  start().finally(() => {
    starting = false;
    finish();
  });
})();
