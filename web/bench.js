// The bench page: times the engine in this browser and leaves the figures in window.benchResults (read by
// scripts/web-bench.sh) and in the table.
'use strict';

(async () => {
  const params = new URLSearchParams(location.search);
  const runs = Number(params.get('runs') || 7);
  const only = params.get('ops') ? params.get('ops').split(',').map(Number) : null;
  const previews = params.get('preview') !== '0';
  const rows = document.querySelector('#results tbody');
  const context = document.querySelector('#canvas').getContext('2d');
  const pause = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
  const results = {operations: [], replay: 0, runs};

  const m = await createOmbrelBench();
  const table = JSON.parse(m.UTF8ToString(m._ombrel_bench_table())).filter((op) => !only || only.includes(op.id));
  const address = m._ombrel_bench_document();
  const documentBytes = m.HEAPU8.slice(address, address + m._ombrel_bench_document_size());

  // The page's own worker, holding the 50-record document, answers preview requests as it does for a panel.
  const worker = new Worker('worker.js');
  worker.postMessage({kind: 'code', module: null});  // the worker compiles the engine itself
  let lastId = 0;
  const call = (request, transfer = []) => new Promise((resolve) => {
    const id = ++lastId;
    const listen = (event) => {
      if (event.data.id !== id || event.data.type === 'progress') return;
      worker.removeEventListener('message', listen);
      resolve(event.data);
    };
    worker.addEventListener('message', listen);
    worker.postMessage({...request, id}, transfer);
  });
  const opened = await call({kind: 'document', bytes: documentBytes.buffer}, [documentBytes.buffer]);
  if (!opened.ok) throw new Error(opened.reason);

  async function previewStep(op) {
    const times = [];
    for (let i = 0; i < Math.max(3, Math.min(runs, 5)); i++) {
      const start = performance.now();
      const answer = await call({kind: 'preview', operation: op.id, layer: 0, values: op.values});
      if (!answer.ok) throw new Error(`${op.name}: ${answer.reason}`);
      answer.views.forEach((view) => {
        if (view) context.putImageData(new ImageData(new Uint8ClampedArray(view), 256, 256), 0, 0);
      });
      times.push(performance.now() - start);
    }
    const first = times[0];
    times.sort((a, b) => a - b);
    return {ms: times[times.length >> 1], first};
  }

  // The replay first, so that its first call runs the engine's code before any of it was optimised (as the first
  // replay after the page opens does).
  await pause();
  m._ombrel_bench_replay(0);
  results.replayFirst = m._ombrel_bench_first();
  await pause(200);  // the optimised code is compiled beside the page
  results.replay = m._ombrel_bench_replay(runs);
  const replayRow = rows.insertRow();
  replayRow.insertCell().textContent = 'Replay of the 50-record document';
  replayRow.insertCell().textContent = results.replay.toFixed(2);

  for (const op of table) {
    await pause();
    m._ombrel_bench_operation(op.id, 0);
    const first = m._ombrel_bench_first();
    await pause(100);
    const ms = m._ombrel_bench_operation(op.id, runs);
    // Import's picture comes from a file, not a panel: it has no preview.
    const step = op.id === 52 || !previews ? null : await previewStep(op);
    const preview = step && step.ms;
    results.operations.push({id: op.id, name: op.name, expensive: op.expensive, ms, first, preview,
                             previewFirst: step && step.first});
    const row = rows.insertRow();
    row.insertCell().textContent = `${op.id} ${op.name}${op.expensive ? '' : ' (default)'}`;
    row.insertCell().textContent = ms.toFixed(3);
    row.insertCell().textContent = preview === null ? '' : preview.toFixed(1);
  }
  worker.terminate();
  window.benchResults = results;
  document.querySelector('#state').textContent = 'Done.';
  document.body.dataset.done = '1';
})().catch((error) => {
  document.querySelector('#state').textContent = `Failed: ${error.message}`;
  window.benchResults = {error: String(error.message)};
  document.body.dataset.done = '1';
});
