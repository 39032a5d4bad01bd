#!/usr/bin/python3
"""Workbook benchmark: the same 1,000,000 cells (100,000 rows of 10 keys,
texts and numbers) written four ways, each in its own process:

  dispatch    our command through dispatch_command, from the JSON text
              with the spare capacity the front ends leave after it
  command     parse + append_to_excel with a padded text (no dispatcher
              copy) and a fresh parser
  warm        the same on a parser that has parsed once before (a worker
              that keeps its parser: no fresh memory to fault in)
  floor       libxlsxwriter alone, the cells already in memory
  xlsxwriter  Debian's python3-xlsxwriter, constant_memory mode
  openpyxl    Debian's python3-openpyxl, write-only mode

Prints each one's timed part, whole process time and peak memory (the
child's ru_maxrss), then our ratios against the goals. Not part of the test
suite: run it by hand or through the build's bench-workbook target.

Usage: /usr/bin/python3 run_workbook_bench.py PATH/TO/workbook_bench [RUNS]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(argv):
    """Runs argv; answers (timed seconds, whole seconds, peak KiB)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    whole = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} {argv[1]} failed with {child.returncode}")
    return json.loads(out)["seconds"], whole, usage.ru_maxrss


def best_of(runs, argv):
    results = [run(argv) for _ in range(runs)]
    return min(r[0] for r in results), min(r[1] for r in results), max(r[2] for r in results)


def main():
    bench = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    work = tempfile.mkdtemp(prefix="tessarine-bench-")
    try:
        args = os.path.join(work, "args.json")
        subprocess.run([bench, "generate", args], check=True)
        json_bytes = os.path.getsize(args)
        py = [sys.executable if sys.executable.startswith("/usr/bin/") else "/usr/bin/python3",
              os.path.join(HERE, "python_writers.py")]
        ways = {
            "dispatch": [bench, "dispatch", args, os.path.join(work, "home-dispatch")],
            "command": [bench, "command", args, os.path.join(work, "home-command")],
            "warm": [bench, "warm", args, os.path.join(work, "home-warm")],
            "floor": [bench, "floor", os.path.join(work, "floor.xlsx")],
            "xlsxwriter": py + ["xlsxwriter", args, os.path.join(work, "xlsxwriter.xlsx")],
            "openpyxl": py + ["openpyxl", args, os.path.join(work, "openpyxl.xlsx")],
        }
        results = {}
        for name, argv in ways.items():
            runs_here = runs if name not in ("xlsxwriter", "openpyxl") else 1
            results[name] = best_of(runs_here, argv)

        mib = 1024 * 1024
        print(f"JSON text: {json_bytes / mib:.1f} MiB, 1,000,000 cells; best of {runs} for ours and the floor")
        print(f"{'way':<12}{'timed s':>10}{'process s':>11}{'peak MiB':>10}")
        for name, (timed, whole, peak_kib) in results.items():
            print(f"{name:<12}{timed:>10.3f}{whole:>11.3f}{peak_kib / 1024:>10.1f}")

        floor = results["floor"][0]
        print()
        for name in ("dispatch", "command", "warm"):
            ours = results[name][0]
            print(f"{name + ' / floor':<24}{ours / floor:6.2f}x   (goal: at most 1.20x)")
        ours = results["dispatch"][0]
        print(f"{'xlsxwriter / dispatch':<24}{results['xlsxwriter'][0] / ours:6.2f}x   (goal: at least 4x)")
        print(f"{'openpyxl / dispatch':<24}{results['openpyxl'][0] / ours:6.2f}x   (goal: at least 8x)")
        for name in ("dispatch", "command"):
            peak = results[name][2] * 1024
            print(f"{name + ' peak / JSON text':<24}{peak / json_bytes:6.2f}x   (goal: under 2x)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
