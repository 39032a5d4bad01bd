#!/usr/bin/python3
"""Workbook benchmark: the same 1,000,000 cells (100,000 rows of 10 keys,
texts and numbers) written six ways, each run in its own process:

  dispatch    our command through dispatch_command, as the host runs it
  command     the dispatcher's check + append_to_excel, without the
              dispatcher, on a fresh parser
  warm        the same on a parser that has parsed once before (a worker
              that keeps its parser: no fresh memory to fault in)
  floor       the least any writer must do: read the file, parse it once
              as it writes (simdjson On-Demand), write the same cells with
              libxlsxwriter in constant-memory mode
  xlsxwriter  Debian's python3-xlsxwriter, constant_memory mode
  openpyxl    Debian's python3-openpyxl, write-only mode

Every way is timed from opening the same JSON file to the closed workbook.
Every process is pinned to the same one processor, so that what the other
processes on the machine do reaches them all alike and a way's own threads
cannot run beside each other; the ways are interleaved (one run of each per
round, the order rotated every round) so that a change in the machine's load
touches them all alike; each runs RUNS times (at least 5). Prints, per way, the
median and the minimum of the timed part, the median CPU time of the timed
part (all threads; a busy machine inflates it far less than the clock), the
median of the whole process and the peak memory (the child's ru_maxrss),
then our ratios against their goals, with the machine's load before and
after.

Usage: /usr/bin/python3 run_workbook_bench.py PATH/TO/workbook_bench [RUNS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIN_RUNS = 5


def bench_cpu():
    """The processor every way runs on: the last one this process may use."""
    return max(os.sched_getaffinity(0))


def run(argv, cpu):
    """Runs argv on processor cpu alone; answers (timed seconds, whole seconds,
    peak KiB, timed CPU seconds)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    whole = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{argv[0]} {argv[1]} failed with {code}")
    timed = json.loads(out)
    return timed["seconds"], whole, usage.ru_maxrss, timed["cpu_seconds"]


def load():
    one, five, fifteen = os.getloadavg()
    return f"load {one:.2f} {five:.2f} {fifteen:.2f} on {os.cpu_count()} cores"


def main():
    bench = os.path.abspath(sys.argv[1])
    runs = max(MIN_RUNS, int(sys.argv[2]) if len(sys.argv) > 2 else MIN_RUNS)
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
            "floor": [bench, "floor", args, os.path.join(work, "floor.xlsx")],
            "xlsxwriter": py + ["xlsxwriter", args, os.path.join(work, "xlsxwriter.xlsx")],
            "openpyxl": py + ["openpyxl", args, os.path.join(work, "openpyxl.xlsx")],
        }
        names = list(ways)
        results = {name: [] for name in names}
        cpu = bench_cpu()
        load_before = load()
        for r in range(runs):
            for i in range(len(names)):
                name = names[(r + i) % len(names)]
                results[name].append(run(ways[name], cpu))
        load_after = load()

        mib = 1024 * 1024
        print(f"JSON text: {json_bytes / mib:.1f} MiB, 1,000,000 cells; {runs} interleaved runs of each way")
        print(f"machine: before {load_before}; after {load_after}; every way pinned to processor {cpu}")
        print(f"{'way':<12}{'median s':>10}{'min s':>9}{'cpu s':>9}{'process s':>11}{'peak MiB':>10}")
        summary = {}
        for name in names:
            timed = [r[0] for r in results[name]]
            whole = [r[1] for r in results[name]]
            peak = max(r[2] for r in results[name])
            cpu = statistics.median(r[3] for r in results[name])
            summary[name] = (statistics.median(timed), min(timed), peak, cpu)
            print(f"{name:<12}{summary[name][0]:>10.3f}{summary[name][1]:>9.3f}{cpu:>9.3f}"
                  f"{statistics.median(whole):>11.3f}{peak / 1024:>10.1f}")

        floor_median, floor_min, _, floor_cpu = summary["floor"]
        print()
        for name in ("dispatch", "command", "warm"):
            median, least, _, cpu = summary[name]
            print(f"{name + ' / floor':<26}median {median / floor_median:5.2f}x  min {least / floor_min:5.2f}x"
                  f"  cpu {cpu / floor_cpu:5.2f}x   (goal: median and min at most 1.15x)")
        ours = summary["dispatch"][0]
        print(f"{'xlsxwriter / dispatch':<26}median {summary['xlsxwriter'][0] / ours:5.2f}x"
              f"   (goal: at least 4x)")
        print(f"{'openpyxl / dispatch':<26}median {summary['openpyxl'][0] / ours:5.2f}x"
              f"   (goal: at least 8x)")
        for name in ("dispatch", "command"):
            peak = summary[name][2] * 1024
            print(f"{name + ' peak / JSON text':<26}{peak / json_bytes:12.2f}x   (goal: under 2x)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
