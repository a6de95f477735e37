#!/usr/bin/env python3
"""Writes docs/performance.md and its bar chart from one run of the bench programs.

Reads the Google Benchmark JSON files of operations_bench and dmath_bench and the Markdown table that peers_bench
wrote, all in one results folder (see scripts/bench.sh), and the machine description that bench.sh collected.

The operations bench names its benchmarks Op<id>_<Name>/<default|expensive>[/<256|64>[/<st|mt>]] and
[BM_]Replay/<size>[/<st|mt>]; a name without a size is a 256 x 256 run and one without st or mt a single-threaded
one, so both the older and the newer naming read the same way. Times are wall-clock milliseconds, the median of the
repetitions when there are several.
"""
import argparse
import html
import json
import os
import re
import sys

FRAME_MS = 16.0  # one frame at 60 Hz, at 256 x 256
SLIDER_MS = 1.0  # one slide bar step, at 64 x 64 on one thread
REPLAY_MS = {256: 60.0, 64: 4.0}
SCALED_REPLAY_MS = {2048: 2000.0, 4096: 8000.0}  # the scaled replay (engine/sizes.h)
SCALED_OPERATION_MS = 500.0  # every operation at its most expensive parameters, at 2048 x 2048
SCALED_SCRATCH_LAYERS = 2.0  # beyond the six layers

OPERATION = re.compile(r"^(?:BM_)?Op(\d+)_([^/]+)/(default|expensive)(?:/(\d+))?(?:/(st|mt))?(?:/|$)")
REPLAY = re.compile(r"^(?:BM_)?Replay/(\d+)(?:/(st|mt))?(?:/|$)")
SCALED_REPLAY = re.compile(r"^Sizes/Replay/(\d+)/mt(?:/|$)")
SCALED_OPERATION = re.compile(r"^Sizes/Op(\d+)_([^/]+)/expensive/(\d+)/mt$")
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(path):
    """The benchmark entries of one JSON file as {run name: entry}, medians preferred, and its context."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    runs, medians = {}, {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred") or b.get("skipped"):
            continue
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b
        else:
            runs[name] = b
    runs.update(medians)
    return runs, data.get("context", {})


def wall_ms(entry):
    return entry["real_time"] * UNIT_MS[entry.get("time_unit", "ns")]


def ms(value):
    if value is None:
        return "-"
    return f"{value:.3f}" if value < 1 else f"{value:.2f}" if value < 10 else f"{value:.1f}" if value < 100 else f"{value:.0f}"


def display_name(clean):
    # The bench writes spaces and slashes as "_" and the degree sign as "d" after a number.
    return re.sub(r"(\d)d(?= |$)", "\\1\N{DEGREE SIGN}", clean.replace("_", " "))


def operations(runs):
    """{(id, name, variant): {(size, threads): ms}}, {(size, threads): ms} for the replay, and {name: ms} for any
    other benchmark of the program."""
    ops, replay, others = {}, {}, {}
    for name, entry in runs.items():
        m = OPERATION.match(name)
        if m:
            key = (int(m.group(1)), display_name(m.group(2)), m.group(3))
            ops.setdefault(key, {})[(int(m.group(4) or 256), m.group(5) or "st")] = wall_ms(entry)
            continue
        m = REPLAY.match(name)
        if m:
            replay[(int(m.group(1)), m.group(2) or "st")] = wall_ms(entry)
            continue
        others[name] = wall_ms(entry)
    return ops, replay, others


def verdict(times):
    """Whether one operation's most expensive row meets the frame and slide bar targets, as far as it was measured."""
    big = [t for k, t in times.items() if k[0] == 256]
    small = times.get((64, "st"))
    if not big:
        return "-"
    faults = []
    if min(big) > FRAME_MS:
        faults.append(f"{ms(min(big))} ms at 256")
    if small is not None and small > SLIDER_MS:
        faults.append(f"{ms(small)} ms at 64")
    if faults:
        return "no: " + ", ".join(faults)
    return "yes" if small is not None else "yes at 256; 64 not measured"


def operations_section(ops, threads):
    columns = [(256, "st"), (256, "mt"), (64, "st"), (64, "mt")]
    present = [c for c in columns if any(c in t for t in ops.values())]
    heads = {"st": "1 thread", "mt": f"{threads} threads"}
    lines = ["| Operation | Parameters | " + " | ".join(f"{s} x {s}, {heads[t]}" for s, t in present) +
             " | Within target |", "|---|---|" + "---:|" * len(present) + "---|"]
    ids = sorted({k[0] for k in ops})
    met = 0
    for op in ids:
        rows = sorted((k for k in ops if k[0] == op), key=lambda k: k[2])  # default before expensive
        costliest = rows[-1]
        for key in rows:
            cells = [ms(ops[key].get(c)) for c in present]
            target = verdict(ops[key]) if key == costliest else ""
            met += target.startswith("yes")
            lines.append(f"| {key[0]} {key[1]} | {key[2]} | " + " | ".join(cells) + f" | {target} |")
    summary = (f"{met} of {len(ids)} operations meet the targets at their most expensive parameters (the expensive "
               "row, or the default one where an operation has no parameters that cost more).")
    return lines, summary


def replay_section(replay, threads):
    if not replay:
        return ["No replay was measured."]
    kinds = [t for t in ("st", "mt") if any(k[1] == t for k in replay)]
    heads = {"st": "1 thread", "mt": f"{threads} threads"}
    lines = ["| Layers | " + " | ".join(heads[t] for t in kinds) + " | Target | Within target |",
             "|---|" + "---:|" * len(kinds) + "---:|---|"]
    for size in sorted({k[0] for k in replay}, reverse=True):
        best = min(replay[(size, t)] for t in kinds if (size, t) in replay)
        target = REPLAY_MS.get(size)
        within = "-" if target is None else "yes" if best <= target else "no"
        lines.append(f"| {size} x {size} | " + " | ".join(ms(replay.get((size, t))) for t in kinds) +
                     f" | {ms(target)} | {within} |")
    return lines


def scaled_runs(runs):
    """The scaled replay's rows: {size: (ms, processor ms, peak MiB, scratch layers)} and {(id, name): ms} at 2048."""
    replay, ops = {}, {}
    for name, entry in runs.items():
        m = SCALED_REPLAY.match(name)
        if m:
            replay[int(m.group(1))] = (wall_ms(entry), entry.get("process_cpu_ms"), entry.get("peak_MiB"),
                                       entry.get("scratch_layers"))
            continue
        m = SCALED_OPERATION.match(name)
        if m:
            ops[(int(m.group(1)), display_name(m.group(2)))] = wall_ms(entry)
    return replay, ops


def scaled_section(replay, ops, threads):
    if not replay and not ops:
        return []
    lines = ["## Scaled replay", "",
             "The same 50-record document replayed at 2048 x 2048 and 4096 x 4096 (`engine/sizes.h`, "
             "docs/sizes.md), on every core: milliseconds per replay, the processor time of all threads per replay, "
             "the peak memory of the process and the layers of that size it held beyond the six, where that run "
             f"raised the peak (targets {ms(SCALED_REPLAY_MS[2048])} ms at 2048, {ms(SCALED_REPLAY_MS[4096])} ms at "
             f"4096, at most {SCALED_SCRATCH_LAYERS:.0f} layers of scratch).", "",
             "| Layers | Milliseconds | Processor ms | Peak MiB | Scratch layers | Within target |",
             "|---|---:|---:|---:|---:|---|"]
    for size in sorted(replay):
        t, cpu, peak, scratch = replay[size]
        target = SCALED_REPLAY_MS.get(size)
        within = "-" if target is None else "yes" if t <= target and (scratch or 0) <= SCALED_SCRATCH_LAYERS else "no"
        lines.append(f"| {size} x {size} | {ms(t)} | {ms(cpu)} | {'-' if peak is None else f'{peak:.0f}'} | "
                     f"{'-' if scratch is None else f'{scratch:.2f}'} | {within} |")
    if ops:
        met = sum(1 for t in ops.values() if t <= SCALED_OPERATION_MS)
        lines += ["", f"Every operation's scaled version at 2048 x 2048 with its most expensive parameters, on "
                  f"{threads} threads (target {ms(SCALED_OPERATION_MS)} ms); {met} of {len(ops)} within it.", "",
                  "| Operation | Milliseconds | Within target |", "|---|---:|---|"]
        for (op_id, name), t in sorted(ops.items()):
            lines.append(f"| {op_id} {name} | {ms(t)} | {'yes' if t <= SCALED_OPERATION_MS else 'no'} |")
    return lines + [""]


def other_section(others):
    """Benchmarks of the operations bench that are neither an operation nor the replay, so that none is dropped."""
    if not others:
        return []
    return (["## Other benchmarks of the operations bench", "", "| Benchmark | Milliseconds |", "|---|---:|"] +
            [f"| {name} | {ms(t)} |" for name, t in sorted(others.items())] + [""])


# The float-function bench names each run <function>/<variant>: libc (glibc), ombrel (our scalar function as the
# program calls it: AVX2 with fused multiply-adds where the processor has them), ombrel_n (the array form), and the
# same two with _sse2 (the baseline evaluation every x86-64 processor runs).
DMATH = re.compile(r"^(\w+)/(libc|ombrel|ombrel_n|ombrel_sse2|ombrel_n_sse2)$")
DMATH_COLUMNS = [("libc", "glibc"), ("ombrel", "Ombrel"), ("ombrel_sse2", "Ombrel, SSE2 only"),
                 ("ombrel_n", "Ombrel, array form"), ("ombrel_n_sse2", "Ombrel, array form, SSE2 only")]


def dmath_section(runs):
    """Our functions beside the C library's: nanoseconds per value, one row per function."""
    functions, others = {}, []
    for name, entry in runs.items():
        m = DMATH.match(name)
        if not m or not entry.get("items_per_second"):
            others.append((name, entry))
            continue
        functions.setdefault(m.group(1), {})[m.group(2)] = 1e9 / entry["items_per_second"]
    header = "| Function | " + " | ".join(f"{title}, ns per value" for _, title in DMATH_COLUMNS) + \
        " | Ombrel / glibc |"
    lines = [header, "|---|" + "---:|" * (len(DMATH_COLUMNS) + 1)]
    for function in sorted(functions):
        ns = functions[function]
        cells = [f"{ns[key]:.2f}" if key in ns else "-" for key, _ in DMATH_COLUMNS]
        # sincosf has no scalar form of ours: its array form stands against glibc's sinf + cosf pair.
        ours = ns.get("ombrel", ns.get("ombrel_n"))
        ratio = f"{ours / ns['libc']:.2f}" if ours is not None and "libc" in ns else "-"
        lines.append(f"| {function} | " + " | ".join(cells) + f" | {ratio} |")
    for name, entry in sorted(others):
        lines.append(f"| {name} | {ms(wall_ms(entry))} ms per run |" + " |" * len(DMATH_COLUMNS))
    return lines


def chart(ops, threads, path):
    """A horizontal bar chart of the twenty slowest operations at 256 x 256 on one thread (each by its slowest
    parameters), with the threaded time beside."""
    slowest = {}
    for k, t in ops.items():
        if (256, "st") in t and (k[0] not in slowest or t[(256, "st")] > slowest[k[0]][0]):
            slowest[k[0]] = (t[(256, "st")], t.get((256, "mt")), f"{k[0]} {k[1]} ({k[2]})")
    rows = sorted(slowest.values(), key=lambda r: r[0], reverse=True)[:20]
    if not rows:
        return False
    label_w, bar_w, row_h, top = 300, 560, 26, 60
    width, height = label_w + bar_w + 90, top + row_h * len(rows) + 50
    scale = bar_w / max(max(r[0], r[1] or 0, FRAME_MS) for r in rows)
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="DejaVu Sans, Arial, sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{width / 2}" y="22" text-anchor="middle" font-size="15" font-weight="bold">'
           'The twenty slowest operations at 256 x 256 (milliseconds)</text>',
           f'<rect x="{label_w}" y="32" width="12" height="10" fill="#4472c4"/>'
           f'<text x="{label_w + 16}" y="41">1 thread</text>']
    if any(r[1] is not None for r in rows):
        svg.append(f'<rect x="{label_w + 90}" y="32" width="12" height="10" fill="#ed7d31"/>'
                   f'<text x="{label_w + 106}" y="41">{threads} threads</text>')
    svg.append(f'<text x="{label_w + 200}" y="41" fill="#c00000">| {FRAME_MS:g} ms: one frame at 60 Hz</text>')
    for i, (st, mt, label) in enumerate(rows):
        y = top + i * row_h
        svg.append(f'<text x="{label_w - 8}" y="{y + 15}" text-anchor="end">{html.escape(label)}</text>')
        height_st = 10 if mt is not None else 18
        svg.append(f'<rect x="{label_w}" y="{y + 2}" width="{st * scale:.1f}" height="{height_st}" fill="#4472c4"/>')
        svg.append(f'<text x="{label_w + st * scale + 4:.1f}" y="{y + 11}">{ms(st)}</text>')
        if mt is not None:
            svg.append(f'<rect x="{label_w}" y="{y + 13}" width="{mt * scale:.1f}" height="8" fill="#ed7d31"/>')
            svg.append(f'<text x="{label_w + mt * scale + 4:.1f}" y="{y + 21}" font-size="10">{ms(mt)}</text>')
    x = label_w + FRAME_MS * scale
    svg.append(f'<line x1="{x:.1f}" y1="{top - 4}" x2="{x:.1f}" y2="{top + row_h * len(rows)}" stroke="#c00000" '
               'stroke-dasharray="4 3"/>')
    svg.append("</svg>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(svg) + "\n")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--results", required=True, help="folder with operations.json, dmath.json, peers.md")
    parser.add_argument("--machine", required=True, help="JSON file with the machine and build description")
    parser.add_argument("--out", required=True, help="the Markdown file to write")
    parser.add_argument("--chart", required=True, help="the SVG file to write, beside the Markdown file")
    args = parser.parse_args()

    with open(args.machine, encoding="utf-8") as f:
        machine = json.load(f)
    op_runs, context = load(os.path.join(args.results, "operations.json"))
    dmath_runs, _ = load(os.path.join(args.results, "dmath.json"))
    peers_path = os.path.join(args.results, "peers.md")
    peers = None
    if os.path.exists(peers_path):
        with open(peers_path, encoding="utf-8") as f:
            peers = f.read().strip()
    threads = machine.get("cores") or context.get("num_cpus") or "all"

    ops, replay, other_ops = operations(op_runs)
    scaled_replay, scaled_ops = scaled_runs(op_runs)
    other_ops = {k: v for k, v in other_ops.items() if not k.startswith("Sizes/")}
    if not ops:
        sys.exit("bench-report: no operation benchmarks in operations.json")
    op_lines, op_summary = operations_section(ops, threads)
    has_chart = chart(ops, threads, args.chart)
    load_avg = ", ".join(f"{v:.2f}" for v in context.get("load_avg", []))

    doc = [
        "# Performance",
        "",
        f"Measured on {machine['date']} by `scripts/bench.sh` (one run; every time is "
        + (f"the median of {machine['repetitions']} repetitions)." if machine["repetitions"] > 1
           else "from a single repetition)."),
        "",
        f"- Machine: {machine['cpu']}, {machine['cores']} cores ({context.get('mhz_per_cpu', '?')} MHz as Google "
        f"Benchmark reads it), {machine['memory']} of memory; load average at the start of the operations bench: "
        f"{load_avg or 'unknown'}. A busy machine makes every number here larger.",
        f"- Build: {machine['compiler']}, CMake Release, commit {machine['commit']}.",
        f"- Peers: libvips {machine['vips']}, ImageMagick (MagickCore) {machine['magick']}.",
        f"- Threads: \"1 thread\" runs the engine on one thread; \"{threads} threads\" gives it every core.",
        "",
        "Targets: every operation at its most expensive parameters within 16 ms at 256 x 256 (one frame at 60 Hz, "
        "threads allowed) and within 1 ms at 64 x 64 on one thread (a slide bar step); the 50-record replay within "
        "60 ms at 256 x 256 and 4 ms at 64 x 64; each float function no slower than the C library's.",
        "",
        "## Operations",
        "",
        "Each operation on a textured 256 x 256 (or 64 x 64) layer with its default parameters and with the "
        "parameters that cost the most (the table in `bench/operations_bench.cpp`). Milliseconds per call.",
        "",
        op_summary,
        "",
        *op_lines,
        "",
    ]
    if has_chart:
        doc += ["![The twenty slowest operations at 256 x 256](" + os.path.basename(args.chart) + ")", ""]
    doc += ["## Replay", "", "A 50-record document that uses every family, replayed from cleared layers. "
            "Milliseconds per replay.", "", *replay_section(replay, threads), "",
            *scaled_section(scaled_replay, scaled_ops, threads),
            *other_section(other_ops),
            "## Float functions", "",
            "The project's correctly rounded sinf, cosf, expf, powf and atan2f beside glibc's on the same inputs "
            "(`bench/dmath_bench.cpp`), nanoseconds per value. \"Ombrel\" is the scalar function as the program "
            "calls it (AVX2 with fused multiply-adds where the processor has them, chosen at run time, with the same "
            "bits); the last column compares it with glibc.", "", *dmath_section(dmath_runs), "",
            "## Beside libvips and ImageMagick", ""]
    if peers:
        doc += ["Both libraries called in-process on the same 256 x 256 RGBA picture as our operations "
                "(`bench/peers_bench.cpp`), each on one thread and on every core.", "", peers, ""]
    else:
        doc += ["Not measured: peers_bench was not built (it needs the libvips and MagickCore development "
                "packages).", ""]
    # The browser's section, which scripts/web-bench.sh writes, stays as it was, with the notes written after it.
    try:
        with open(args.out, encoding="utf-8") as f:
            old = f.read()
    except FileNotFoundError:
        old = ""
    start = old.find("<!-- web-bench")
    if start >= 0:
        doc += [old[start:].rstrip("\n"), ""]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(doc))


if __name__ == "__main__":
    main()
