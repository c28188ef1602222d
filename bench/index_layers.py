#!/usr/bin/env python3
"""Runs the index layer benchmark built with dvrcore's index and with
dvrcore_bdb's, and prints their figures side by side.

  bench/index_layers.py BUILD_DIR    (e.g. build/host)
"""
import json
import subprocess
import sys


def run(program):
    out = subprocess.run([program, "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/host"
    db2 = run(f"{build}/bench/index_layer_bench_db2")
    bdb = run(f"{build}/bench/index_layer_bench_bdb")
    print(f"{'benchmark':40} {'.db2':>14} {'Berkeley DB':>14} {'bdb / db2':>10}")
    for name, a in db2.items():
        b = bdb.get(name)
        if not b:
            continue
        unit = a["time_unit"]
        ratio = b["real_time"] / a["real_time"] if a["real_time"] else float("nan")
        print(f"{name:40} {a['real_time']:11.3f} {unit:2} {b['real_time']:11.3f} {unit:2} {ratio:10.2f}")


if __name__ == "__main__":
    main()
