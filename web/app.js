// The page: opens a document (file picker, drop, ?doc=URL or a recipe text), has the worker replay it, and shows
// the six layers as the editor's views do, with the records beside them. A refused document shows its reason and
// leaves the last good document on view.
'use strict';

(() => {
  const kSize = 256;
  // The engine's memory ends at 2 GiB and holds a document more than once while it opens it.
  const kMaxFileBytes = 256 * 1024 * 1024;

  const $ = (selector) => document.querySelector(selector);
  const viewCanvases = [...document.querySelectorAll('#views canvas')];
  const pngButtons = [...document.querySelectorAll('#views button.png')];
  const records = $('#records');
  const recipe = $('#recipe');
  const errorLine = $('#error');
  const progress = $('#progress');
  const progressText = $('#progress-text');
  const nameLabel = $('#name');
  const saveLink = $('#save');
  const large = $('#large');
  const largeCanvas = large.querySelector('canvas');
  const dropHint = $('#drop');

  // The document on view: {name, records, layers, views, file}, pixel arrays of R, G, B, A bytes.
  let shown = null;
  let largeLayer = -1;
  let worker = null;
  let pending = 0;  // the id of the request the worker is working on, 0 when idle
  let pendingName = '';
  let lastId = 0;
  let finished = 0;

  function startWorker() {
    worker = new Worker('worker.js');
    worker.onmessage = (event) => answer(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      worker.dead = true;
      if (pending) answer({type: 'failed', id: pending, reason: event.message || 'the engine did not start'});
    };
  }

  // What the page is doing, for people (the progress bar) and for scripts (data-busy, data-finished).
  function setBusy(busy) {
    if (busy) document.body.dataset.busy = '';
    else delete document.body.dataset.busy;
  }

  function finish() {
    setBusy(false);
    progress.value = 0;
    progressText.textContent = '';
    document.body.dataset.finished = String(++finished);
  }

  function showError(text) {
    errorLine.textContent = text;
    errorLine.hidden = false;
    finish();
  }

  // kind 'document' (a .vex file) or 'text' (a recipe text); name is shown in front of a reason, as the tools
  // show the path.
  function tooLarge(name, size) {
    if (size <= kMaxFileBytes) return false;
    showError(`${name}: the file is larger than 256 MiB`);
    return true;
  }

  function request(kind, name, bytes) {
    if (tooLarge(name, bytes.byteLength)) return;
    // A newer request replaces one still running: its replay is of no use any more.
    if (pending || worker.dead) {
      worker.terminate();
      startWorker();
    }
    pending = ++lastId;
    setBusy(true);
    pendingName = name;
    worker.postMessage({id: pending, kind, bytes}, [bytes]);
  }

  function answer(message) {
    if (message.id !== pending) return;
    if (message.type === 'progress') {
      // As the editor's status bar: the fraction and " Filter: <name>" while replaying, both cleared at the end.
      progress.value = message.text ? message.fraction : 0;
      progressText.textContent = message.text;
      return;
    }
    const name = pendingName;
    pending = 0;
    if (message.type === 'failed') {
      worker.terminate();
      startWorker();
      showError(`${name}: the replay stopped: ${message.reason}`);
    } else if (!message.ok) {
      showError(`${name}: ${message.reason}`);
    } else {
      show({name, records: message.records, file: new Uint8Array(message.file),
            layers: message.layers.map((b) => new Uint8ClampedArray(b)),
            views: message.views.map((b) => new Uint8ClampedArray(b))});
      finish();
    }
  }

  function show(result) {
    shown = result;
    result.views.forEach((pixels, i) => {
      viewCanvases[i].getContext('2d').putImageData(new ImageData(pixels, kSize, kSize), 0, 0);
    });
    // One block per record, so that a long line wraps under its own start; the text stays --info's, line for line.
    records.replaceChildren(...result.records.split('\n').filter((line) => line).map((line) => {
      const record = document.createElement('span');
      record.textContent = `${line}\n`;
      return record;
    }));
    errorLine.hidden = true;
    errorLine.textContent = '';
    pngButtons.forEach((button) => { button.disabled = false; });
    nameLabel.textContent = result.name;
    document.title = `${result.name} - Ombrel`;
    if (saveLink.href) URL.revokeObjectURL(saveLink.href);
    saveLink.href = URL.createObjectURL(new Blob([result.file], {type: 'application/octet-stream'}));
    saveLink.download = `${baseName(result.name)}.vex`;
    saveLink.hidden = false;
    if (large.open) drawLarge(largeLayer);
  }

  // The start of a saved file's name: "samples/marble.vex?x" and "marble.vex" give "marble", "recipe text" gives
  // "recipe-text".
  function baseName(name) {
    const last = name.split(/[?#]/)[0].split('/').pop().replace(/\.(vex|txt)$/i, '').replace(/\s+/g, '-');
    return last || 'document';
  }

  function openBytes(name, buffer) {
    const isText = /\.txt$/i.test(name.split(/[?#]/)[0]);
    request(isText ? 'text' : 'document', name, buffer);
  }

  async function openFile(file) {
    if (tooLarge(file.name, file.size)) return;
    try {
      openBytes(file.name, await file.arrayBuffer());
    } catch (error) {
      showError(`${file.name}: ${error.message}`);
    }
  }

  async function openUrl(url) {
    setBusy(true);
    let bytes;
    try {
      const response = await fetch(new URL(url, location.href));
      if (!response.ok) {
        showError(`${url}: cannot be fetched (HTTP ${response.status})`);
        return;
      }
      bytes = await response.arrayBuffer();
    } catch (error) {
      showError(`${url}: cannot be fetched (${error.message})`);
      return;
    }
    openBytes(url, bytes);
  }

  // The layer large, 2 x 2 copies of its view edge to edge, so that a seam would show where they meet.
  function drawLarge(index) {
    largeLayer = index;
    const context = largeCanvas.getContext('2d');
    const image = viewCanvases[index].getContext('2d').getImageData(0, 0, kSize, kSize);
    for (let y = 0; y < 2; y++) {
      for (let x = 0; x < 2; x++) context.putImageData(image, x * kSize, y * kSize);
    }
    $('#large-caption').textContent = ` Layer ${index + 1}, tiled 2 x 2`;
  }

  async function downloadPng(index) {
    if (!shown) return;
    const bytes = await OmbrelPng.encode(shown.layers[index], kSize, kSize);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
    link.download = `${baseName(shown.name)}-layer${index + 1}.png`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  viewCanvases.forEach((canvas, i) => {
    const open = () => {
      drawLarge(i);
      if (!large.open) large.showModal();
    };
    canvas.addEventListener('click', open);
    canvas.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        open();
      }
    });
  });
  pngButtons.forEach((button, i) => button.addEventListener('click', () => downloadPng(i)));
  large.querySelector('button.png').addEventListener('click', () => downloadPng(largeLayer));
  $('#close').addEventListener('click', () => large.close());
  large.addEventListener('click', (event) => {
    if (event.target === large) large.close();  // a click on the backdrop
  });

  $('#file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) openFile(file);
  });

  const renderText = () => request('text', 'recipe text', new TextEncoder().encode(recipe.value).buffer);
  $('#render').addEventListener('click', renderText);
  recipe.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      renderText();
    }
  });
  $('#edit').addEventListener('click', () => {
    recipe.value = records.textContent;
    recipe.focus();
  });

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
    if (file) openFile(file);
  });

  // Until a document is shown the views show cleared layers: opaque black.
  viewCanvases.forEach((canvas) => canvas.getContext('2d').fillRect(0, 0, kSize, kSize));
  pngButtons.forEach((button) => { button.disabled = true; });
  startWorker();
  const linked = new URLSearchParams(location.search).get('doc');
  if (linked) {
    openUrl(linked);
  } else {
    // A new document: six cleared layers.
    request('document', 'Untitled', new Uint8Array([0x76, 0x65, 0x78, 0x30, 0x32, 0]).buffer);
  }
})();
