#!/usr/bin/env python3
"""Summarises the scale benchmark: for every N and state, each command's
median time, its ratio to ninja measured in the same hyperfine run, and its
peak resident set size; then the project scan beside the no-op Test Make.

usage: report.py RESULTS_DIR N...
Reads RESULTS_DIR/n<N>-<state>.json (hyperfine --export-json),
RESULTS_DIR/n<N>-<state>.rss (name TAB KiB per line) and
RESULTS_DIR/n<N>-scan.txt (project_scan_bench's line).
"""

import json
import os
import sys

STATES = [
    ("uptodate-decide", "all up to date, deciding only"),
    ("uptodate-make", "all up to date, make"),
    ("uptodate-decide-cold", "all up to date, deciding only, page cache dropped"),
    ("uptodate-make-cold", "all up to date, make, page cache dropped"),
    ("touched-decide", "one header touched, deciding only"),
    ("touched-rebuild", "one header touched, rebuild"),
]


def read_rss(path):
    rss = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                name, _, kib = line.rstrip("\n").partition("\t")
                rss[name] = int(kib) if kib.strip().isdigit() else None
    return rss


def summarise(results_dir, n, state):
    """Rows of (command, median seconds, ratio to ninja or None, KiB or
    None) for one hyperfine run, or None when the run is missing."""
    path = os.path.join(results_dir, f"n{n}-{state}.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        timings = json.load(f)["results"]
    rss = read_rss(os.path.join(results_dir, f"n{n}-{state}.rss"))
    ninja = next((r["median"] for r in timings
                  if r["command"].startswith("ninja")), None)
    rows = []
    for r in timings:
        ratio = r["median"] / ninja if ninja else None
        rows.append((r["command"], r["median"], ratio, rss.get(r["command"])))
    return rows


def format_seconds(seconds):
    if seconds >= 1:
        return f"{seconds:8.2f} s "
    return f"{seconds * 1000:8.1f} ms"


def format_rows(rows):
    lines = [f"  {'command':<14} {'median':>11} {'x ninja':>8} {'peak RSS':>11}"]
    for command, median, ratio, kib in rows:
        ratio_text = f"{ratio:8.2f}" if ratio is not None else f"{'-':>8}"
        rss_text = f"{kib / 1024:7.1f} MiB" if kib else f"{'-':>11}"
        lines.append(f"  {command:<14} {format_seconds(median)} {ratio_text}"
                     f" {rss_text}")
    return lines


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    results_dir, ns = argv[0], argv[1:]
    out = []
    for n in ns:
        for state, title in STATES:
            rows = summarise(results_dir, n, state)
            if rows is None:
                continue
            name = "one rule" if n == "1rule" else f"N={n}"
            out.append(f"{name}: {title}")
            out.extend(format_rows(rows))
        scan = os.path.join(results_dir, f"n{n}-scan.txt")
        if os.path.exists(scan):
            with open(scan) as f:
                line = f.read().strip()
            out.append(f"N={n}: ALL scan beside the no-op Test Make, in one process")
            out.append(f"  {line}")
        out.append("")
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
