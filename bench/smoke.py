#!/usr/bin/env python3
"""Smoke run of one benchmark program, as the test suite makes it: every benchmark once, at its smallest size.

The program runs with ZP_BENCH_SMOKE=1 (its registrations then ask for one iteration and its fixtures may be
smaller). Of the benchmarks it lists, each family (the name without its arguments and run settings) keeps
the instances whose first argument is the smallest it is registered with; the sizes come first by this
project's habit, so the others' arguments (one thread or all, a mode) still all run. The run fails on a
non-zero exit (an abort included), on a benchmark that reports an error (SkipWithError: among them those
whose check after the timed region found that nothing was done) and on a selected benchmark that never
reported.

Usage: smoke.py PROGRAM           a Google Benchmark program
       smoke.py --plain PROGRAM   a program that times itself: run it and check its exit status
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

# Components that Google Benchmark adds to an instance's name for its run settings, not its arguments.
RUN_SETTING = re.compile(r"^(min_time|min_warmup_time|iterations|repeats|threads):|^(real_time|manual_time|process_time)$")
ARGUMENT = re.compile(r"^(?:[A-Za-z_]\w*:)?-?\d+$")


def ere_escape(text):
    # Google Benchmark's filter is a POSIX extended expression, which refuses escapes of ordinary characters
    # (Python's re.escape writes "\-").
    return "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in text)


def family_and_first_argument(name):
    parts = [p for p in name.split("/") if not RUN_SETTING.match(p)]
    head = parts
    args = []
    while head and ARGUMENT.match(head[-1]):
        args.insert(0, int(head[-1].rsplit(":", 1)[-1]))
        head = head[:-1]
    return "/".join(head), (args[0] if args else None)


def select(names):
    smallest = {}
    for name in names:
        family, first = family_and_first_argument(name)
        if first is not None and (family not in smallest or first < smallest[family]):
            smallest[family] = first
    chosen = []
    for name in names:
        family, first = family_and_first_argument(name)
        if first == smallest.get(family) and name not in chosen:
            chosen.append(name)
    return chosen


def run(command, env):
    start = time.monotonic()
    result = subprocess.run(command, env=env)
    return result.returncode, time.monotonic() - start


def main(argv):
    plain = len(argv) > 1 and argv[1] == "--plain"
    if plain:
        argv = argv[1:]
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = argv[1]
    env = dict(os.environ, ZP_BENCH_SMOKE="1")
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    if plain:
        code, seconds = run([program], env)
        print(f"smoke: {os.path.basename(program)} exited with {code} after {seconds:.1f} s")
        return 0 if code == 0 else 1

    listing = subprocess.run([program, "--benchmark_list_tests=true"], env=env, capture_output=True, text=True)
    if listing.returncode != 0:
        sys.stdout.write(listing.stdout)
        sys.stderr.write(listing.stderr)
        print(f"smoke: listing the benchmarks failed with exit status {listing.returncode}", file=sys.stderr)
        return 1
    # The programs may print about their fixtures before the list: the names are the lines that start
    # with a benchmark's prefix.
    names = [line.strip() for line in listing.stdout.splitlines() if line.startswith("BM_")]
    chosen = select(names)
    if not chosen:
        print("smoke: the program lists no benchmark", file=sys.stderr)
        return 1
    pattern = "^(" + "|".join(ere_escape(name) for name in chosen) + ")$"
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "results.json")
        code, seconds = run([program, "--benchmark_filter=" + pattern, "--benchmark_min_time=0",
                             "--benchmark_repetitions=1", "--benchmark_out=" + out,
                             "--benchmark_out_format=json"], env)
        if code != 0:
            print(f"smoke: the program exited with status {code}", file=sys.stderr)
            return 1
        try:
            with open(out) as f:
                results = json.load(f).get("benchmarks", [])
        except (OSError, ValueError) as error:
            print(f"smoke: no readable results ({error})", file=sys.stderr)
            return 1
    failed = False
    reported = set()
    for r in results:
        name = r.get("run_name", r.get("name", ""))
        reported.add(name)
        if r.get("error_occurred"):
            print(f"smoke: {name}: {r.get('error_message', 'error')}", file=sys.stderr)
            failed = True
    missing = [name for name in chosen if name not in reported]
    for name in missing:
        print(f"smoke: {name} never reported", file=sys.stderr)
    print(f"smoke: {len(chosen)} of {len(names)} benchmarks run in {seconds:.1f} s")
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
