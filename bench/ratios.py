#!/usr/bin/env python3
"""Library beside its anchor from one benchmark run.

Run a benchmark program with repetitions (random interleaving keeps a drift of
the machine from landing on one side only) and JSON output, then pair rows:

  bin/channel_context_bench --benchmark_repetitions=15 \
      --benchmark_enable_random_interleaving=true \
      --benchmark_out=seal.json --benchmark_out_format=json
  bench/ratios.py seal.json BM_SealMessage/83=BM_RawEncrypt/83

Each pair LIB=ANCHOR prints both medians and the median of the ratios taken
repetition by repetition (the i-th run of LIB over the i-th run of ANCHOR).
A pair LIB-ANCHOR prints the median of the differences instead (a library's
own work on top of what it calls).
"""
import json
import statistics
import sys


def per_repetition(rows, name):
    times = [r["real_time"] for r in rows if r["run_name"] == name and r.get("run_type") == "iteration"]
    if not times:
        sys.exit(f"no repetitions of {name}")
    unit = next(r["time_unit"] for r in rows if r["run_name"] == name)
    return times, unit


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        rows = json.load(f)["benchmarks"]
    for pair in sys.argv[2:]:
        minus = "-" in pair.split("=")[0] and "=" not in pair
        lib, anchor = pair.split("-", 1) if minus else pair.split("=", 1)
        a, unit = per_repetition(rows, lib)
        b, unit_b = per_repetition(rows, anchor)
        if unit != unit_b:
            sys.exit(f"{lib} in {unit}, {anchor} in {unit_b}")
        n = min(len(a), len(b))
        if minus:
            diffs = [a[i] - b[i] for i in range(n)]
            print(f"{lib:45} {statistics.median(a):10.3f} {unit}  {anchor:35} "
                  f"{statistics.median(b):10.3f} {unit}  difference {statistics.median(diffs):.3f} {unit}")
        else:
            ratios = [a[i] / b[i] for i in range(n)]
            print(f"{lib:45} {statistics.median(a):10.3f} {unit}  {anchor:35} "
                  f"{statistics.median(b):10.3f} {unit}  ratio {statistics.median(ratios):.2f}x "
                  f"(min {min(ratios):.2f}, max {max(ratios):.2f}, n={n})")


if __name__ == "__main__":
    main()
