"""Prints median times per benchmark group and the ratio of zrcore's time to each peer's."""
import json
import sys
from collections import defaultdict

with open(sys.argv[1]) as f:
    data = json.load(f)
medians = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        medians[b["run_name"]] = b["real_time"], b["time_unit"]
groups = defaultdict(dict)
for name, t in medians.items():
    parts = name.split("/")
    if len(parts) < 2:
        continue
    group = "/".join([parts[0]] + parts[2:])
    groups[group][parts[1]] = t
for group, impls in sorted(groups.items()):
    line = f"  {group:<40}"
    ours = impls.get("zr")
    for impl, (t, unit) in impls.items():
        line += f" {impl}={t:.3g}{unit}"
    if ours:
        ratios = [f"{impl}:{ours[0] / t:.2f}x" for impl, (t, _) in impls.items() if impl != "zr"]
        if ratios:
            line += "   zr/peer " + " ".join(ratios)
    print(line)
