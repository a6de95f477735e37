#!/usr/bin/env bash
# Times the engine in headless Chromium beside the native build and writes the section "In the browser" of
# docs/performance.md: every operation at its most expensive parameters (256 x 256, one thread) and the 50-record
# replay, in the page's WebAssembly and natively, with their ratio (the target is at most 2), and one step of the
# live preview (the target is 50 ms). Builds the native release operations_bench in build/bench and the page in
# build/web first.
#
#   scripts/web-bench.sh [--runs N]      N calls per median in the browser (7 by default)
#
# Run it on an otherwise idle machine: other work on the cores shows up in every number.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=7
[ "${1:-}" = --runs ] && runs=$2
build="$root/build/bench"
results="$build/web-results"
mkdir -p "$results"

echo "web-bench: building the native operations_bench (release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_TESTS=OFF -DOMBREL_BENCH=ON \
  >"$build.configure.log" 2>&1 || { tail -n 30 "$build.configure.log"; exit 1; }
cmake --build "$build" -j "${OMBREL_JOBS:-2}" --target operations_bench >"$build.build.log" 2>&1 ||
  { grep -E 'error|FAILED' "$build.build.log" | head -n 30; exit 1; }
page=${OMBREL_WEB_PAGE:-$root/build/web}  # the built page (OMBREL_WEB_PAGE: another build of it, used as it is)
if [ -z "${OMBREL_WEB_PAGE:-}" ]; then
  echo "web-bench: building the page"
  bash "$root/scripts/build-web.sh" >"$results/build-web.log" 2>&1 || { tail -n 30 "$results/build-web.log"; exit 1; }
fi

echo "web-bench: native, one thread"
"$build/bench/operations_bench" --benchmark_filter='/(default|expensive)/256/st$|^Replay/256/st$' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 \
  --benchmark_out_format=json --benchmark_out="$results/native.json" >"$results/native.txt" 2>&1 ||
  { tail -n 30 "$results/native.txt"; exit 1; }

echo "web-bench: the browser"
python3 - "$root" "$page" "$results" "$runs" <<'PY'
import json, os, re, sys, time
root, page, results, runs = sys.argv[1:]
sys.path.insert(0, os.path.join(root, 'tests', 'web'))
from chromium import Browser, StaticServer

# Start-up: fresh loads of the editor with an empty document, timed from the start of the navigation to the
# engine's first answer (the operations' catalog) and to the first document drawn (the replay of the empty
# document sent back). The first load has nothing cached; the others reload.
marks = r'''
(() => {
  window.__startup = {};
  const Real = window.Worker;
  window.Worker = function (url, options) {
    const worker = new Real(url, options);
    window.__startup.worker = window.__startup.worker || performance.now();
    worker.addEventListener('message', (event) => {
      const data = event.data || {};
      if (data.catalog && !window.__startup.catalog) window.__startup.catalog = performance.now();
      if (data.lines !== undefined && !window.__startup.document) {
        requestAnimationFrame(() => { window.__startup.document = window.__startup.document || performance.now(); });
      }
    });
    return worker;
  };
})();
'''
load = os.getloadavg()
server = StaticServer(page)
browser = Browser()
startups = []
try:
    browser.send('Page.addScriptToEvaluateOnNewDocument', {'source': marks})
    for _ in range(6):
        browser.navigate(server.url + 'index.html')
        deadline = time.monotonic() + 60
        while not browser.evaluate('!!(window.__startup && window.__startup.document)'):
            if time.monotonic() > deadline:
                sys.exit('web-bench: the editor did not show its first document')
            time.sleep(0.02)
        startups.append(browser.evaluate('window.__startup'))
    browser.navigate(server.url + f'bench.html?runs={runs}')
    deadline = time.monotonic() + 1800
    while browser.evaluate('document.body.dataset.done') != '1':
        if time.monotonic() > deadline:
            sys.exit('web-bench: the bench page did not finish')
        time.sleep(0.5)
    web = browser.evaluate('window.benchResults')
    version = browser.send('Browser.getVersion', browser=True)['product']
finally:
    browser.close()
    server.close()
if 'error' in web:
    sys.exit(f'web-bench: {web["error"]}')

native = {}
with open(os.path.join(results, 'native.json')) as f:
    for b in json.load(f)['benchmarks']:
        if b.get('aggregate_name') == 'median':
            native[b['run_name']] = b['real_time']  # milliseconds

def native_ms(op):
    kind = 'expensive' if op['expensive'] else 'default'
    for name, ms in native.items():
        if re.match(rf'Op{op["id"]}_[^/]*/{kind}/256/st$', name):
            return ms
    return None

rows, over, slow = [], [], []
for op in web['operations']:
    n = native_ms(op)
    ratio = op['ms'] / n if n else float('nan')
    if ratio > 2:
        over.append(f'{op["id"]} {op["name"]} ({ratio:.1f})')
    if op['preview'] is not None and op['preview'] > 50:
        slow.append(f'{op["id"]} {op["name"]} ({op["preview"]:.0f} ms)')
    preview = '' if op['preview'] is None else f'{op["preview"]:.1f}'
    first_step = '' if op['preview'] is None else f'{op["previewFirst"]:.1f}'
    rows.append(f'| {op["id"]} {op["name"]} | {"expensive" if op["expensive"] else "default"} | {n:.3f} | '
                f'{op["ms"]:.3f} | {ratio:.2f} | {op["first"]:.1f} | {preview} | {first_step} |')
replay_native = native['Replay/256/st']
replay_ratio = web['replay'] / replay_native
end_load = os.getloadavg()

def median(values):
    values = sorted(values)
    return values[len(values) // 2]
fresh, reloads = startups[0], startups[1:]
startup = (f'the engine answers {fresh["catalog"]:.0f} ms after the navigation starts and the first document is '
           f'drawn at {fresh["document"]:.0f} ms (the worker is started at {fresh["worker"]:.0f} ms); on a reload, '
           f'{median([s["catalog"] for s in reloads]):.0f} and {median([s["document"] for s in reloads]):.0f} ms '
           f'(medians of {len(reloads)})')
section = f'''<!-- web-bench: written by scripts/web-bench.sh -->
## In the browser

Measured on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} by `scripts/web-bench.sh` in headless {version}
(WebAssembly with SIMD, one thread) beside the native release build on one thread (with AVX2 where the processor
has it); load average at the start: {load[0]:.2f}, {load[1]:.2f}, {load[2]:.2f}, at the end: {end_load[0]:.2f},
{end_load[1]:.2f}, {end_load[2]:.2f}. Browser times are the median of {web['runs']} samples, taken after calls that
let the browser optimise the code (a sample of a short operation is a batch of calls); native ones are the median
of Google Benchmark's repetitions. "First call" is the first call of the operation in the page, before the
browser optimised its code. The preview step is what one move of a slide bar costs: the request to the page's
worker, the operation on copies of the layers of the 50-record document, the changed views sent back and drawn
(the median of a few steps; "first step" is the first of them).

Targets: every operation at its most expensive parameters and the replay at most 2 times their native time; a
preview step within 50 ms.

- Operations over 2 times native: {', '.join(over) if over else 'none'}.
- Replay of the 50-record document: {web['replay']:.2f} ms in the browser, {replay_native:.2f} ms native
  ({replay_ratio:.2f} times); its first call in the page, before any code was optimised: {web['replayFirst']:.0f} ms.
- Preview steps over 50 ms: {', '.join(slow) if slow else 'none'}.
- Start-up of the editor with an empty document: {startup}.

| Operation | Parameters | native, ms | browser, ms | ratio | first call, ms | preview step, ms | first step, ms |
|---|---|---:|---:|---:|---:|---:|---:|
''' + '\n'.join(rows) + '\n<!-- end web-bench -->\n'
path = os.path.join(root, 'docs', 'performance.md')
with open(path, encoding='utf-8') as f:
    text = f.read()
start, end = text.find('<!-- web-bench'), text.find('<!-- end web-bench -->')
if start >= 0 and end > start:
    text = text[:start] + section + text[end + len('<!-- end web-bench -->\n'):]
else:
    text = text.rstrip('\n') + '\n\n' + section
with open(path, 'w', encoding='utf-8') as f:
    f.write(text)
print(f'web-bench: {len(over)} operations over 2x native, replay {replay_ratio:.2f}x, '
      f'{len(slow)} preview steps over 50 ms; written to {path}')
PY
