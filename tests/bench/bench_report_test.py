#!/usr/bin/env python3
"""scripts/bench-report.py reads both namings of the operations bench and writes the document and its chart."""
import json
import os
import re
import runpy
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "bench-report.py")
# The script's functions and constants, loaded from its file (its name is no module name).
report = types.SimpleNamespace(**runpy.run_path(SCRIPT, run_name="bench_report"))


def entry(name, ms, aggregate=None, unit="ms", **extra):
    e = {"name": name + ("_" + aggregate if aggregate else ""), "run_name": name, "real_time": ms / report.UNIT_MS[unit],
         "cpu_time": 0.0, "time_unit": unit, **extra}
    if aggregate:
        e.update(run_type="aggregate", aggregate_name=aggregate)
    else:
        e["run_type"] = "iteration"
    return e


def write_json(folder, name, benchmarks):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        json.dump({"context": {"num_cpus": 2, "load_avg": [0.5, 0.4, 0.3]}, "benchmarks": benchmarks}, f)


class ParsingTest(unittest.TestCase):
    def test_both_namings_read_the_same(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "ops.json")
            # Today's names (single runs, size 256 implied) beside the extended ones with sizes, threads, a
            # real-time suffix, and a mean that must not win over the median.
            write_json(d, "ops.json", [
                entry("Op11_Twirl/expensive", 26.0),
                entry("BM_Replay/256", 261.0, unit="us"),
                entry("Op8_Rotate_90d_CW/default/64/mt/real_time", 0.5, "median"),
                entry("Op8_Rotate_90d_CW/default/64/mt/real_time", 9.0, "mean"),
                entry("Replay/64/st/real_time", 3.5, "median"),
                entry("BM_SampleWrapped", 2.0),
            ])
            runs, _ = report.load(path)
        ops, replay, others = report.operations(runs)
        self.assertEqual(ops, {(11, "Twirl", "expensive"): {(256, "st"): 26.0},
                               (8, "Rotate 90\N{DEGREE SIGN} CW", "default"): {(64, "mt"): 0.5}})
        self.assertEqual(replay, {(256, "st"): 261.0, (64, "st"): 3.5})
        self.assertEqual(others, {"BM_SampleWrapped": 2.0})

    def test_targets(self):
        cases = [
            ({(256, "st"): 30.0, (256, "mt"): 15.0, (64, "st"): 0.9}, "yes"),  # threads may make the frame
            ({(256, "st"): 17.0, (64, "st"): 0.5}, "no: 17.0 ms at 256"),
            ({(256, "st"): 5.0, (64, "st"): 1.5, (64, "mt"): 0.4}, "no: 1.50 ms at 64"),  # 64 counts on one thread
            ({(256, "st"): 5.0}, "yes at 256; 64 not measured"),
        ]
        for times, expected in cases:
            self.assertEqual(report.verdict(times), expected, times)

    def test_float_functions_one_row_each(self):
        runs = {"sinf/libc": {"items_per_second": 2e8}, "sinf/ombrel": {"items_per_second": 1e8},
                "sinf/ombrel_n": {"items_per_second": 4e8}, "sinf/ombrel_sse2": {"items_per_second": 5e7},
                "sincosf/libc": {"items_per_second": 1e8}, "sincosf/ombrel_n": {"items_per_second": 2e8}}
        rows = {line.split(" | ")[0]: line for line in report.dmath_section(runs)[2:]}
        self.assertEqual(rows["| sinf"], "| sinf | 5.00 | 10.00 | 20.00 | 2.50 | - | 2.00 |")
        # sincosf has only the array form: it is what stands against glibc.
        self.assertEqual(rows["| sincosf"], "| sincosf | 10.00 | - | - | 5.00 | - | 0.50 |")


class DocumentTest(unittest.TestCase):
    def test_document_and_chart(self):
        with tempfile.TemporaryDirectory() as d:
            ops = [entry(f"Op{i}_Op_{i}/{v}/256/{t}", i * (2 if v == "expensive" else 1) * (0.5 if t == "mt" else 1),
                         "median") for i in range(1, 26) for v in ("default", "expensive") for t in ("st", "mt")]
            write_json(d, "operations.json", ops + [entry("Replay/256/st", 50.0, "median")])
            write_json(d, "dmath.json", [])
            with open(os.path.join(d, "peers.md"), "w", encoding="utf-8") as f:
                f.write("| Family | Ombrel |\n|---|---|\n| Plasma | 1.00 |\n")
            with open(os.path.join(d, "machine.json"), "w", encoding="utf-8") as f:
                json.dump({"date": "2026-01-02 03:04 UTC", "cpu": "Test CPU", "cores": 2, "memory": "1.0 GiB",
                           "compiler": "c++ 12", "commit": "abc1234", "repetitions": 3, "vips": "8.14",
                           "magick": "6.9"}, f)
            out, svg = os.path.join(d, "performance.md"), os.path.join(d, "chart.svg")
            # The browser's section and the notes after it, from an earlier document, come through unchanged.
            browser = ("<!-- web-bench: written by scripts/web-bench.sh -->\n## In the browser\n\n| 1 | 2 |\n"
                       "<!-- end web-bench -->\n\n### Notes\n\nWhat changed.\n")
            with open(out, "w", encoding="utf-8") as f:
                f.write("# Performance\n\nOld figures.\n\n" + browser)
            sys.argv = ["bench-report.py", "--results", d, "--machine", os.path.join(d, "machine.json"),
                        "--out", out, "--chart", svg]
            report.main()
            with open(out, encoding="utf-8") as f:
                text = f.read()
            with open(svg, encoding="utf-8") as f:
                chart = f.read()
        self.assertIn("2026-01-02 03:04 UTC", text)
        self.assertIn("Test CPU, 2 cores", text)
        self.assertIn("| Plasma | 1.00 |", text)
        self.assertIn("| 25 Op 25 | expensive | 50.0 | 25.0 |", text)
        self.assertIn("16 of 25 operations meet the targets", text)  # the threaded time, i ms, counts: i up to 16
        self.assertIn("| 256 x 256 | 50.0 | 60.0 | yes |", text)
        self.assertNotIn("Old figures.", text)
        self.assertTrue(text.endswith("\n" + browser), text[-200:])
        # One bar per operation, its slowest row, and only the twenty slowest: 25 down to 6.
        labels = re.findall(r">(\d+) Op \d+ \((\w+)\)<", chart)
        self.assertEqual(labels, [(str(i), "expensive") for i in range(25, 5, -1)])


if __name__ == "__main__":
    unittest.main()
