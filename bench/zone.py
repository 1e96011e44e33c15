"""Time brillouin_zone per call, for one lattice of each variant:

    python bench/zone.py [--repeats N]

The lattices are those of the zone tests (tests/test_zone.py), each classified once;
the figure is the median over rounds of microseconds per call of brillouin_zone(c),
the binding's work included (the vertex array and the lists of faces). Information only,
never a pass/fail criterion.
"""

import argparse
import os
import statistics
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import vorzi  # noqa: E402
from test_zone import LATTICES, standard_cell  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=7, help="rounds over all lattices")
    parser.add_argument("--number", type=int, default=2000, help="calls per sample")
    args = parser.parse_args()

    classified = {v: vorzi.classify(standard_cell(family, **p)) for v, family, p in LATTICES}
    samples = {v: [] for v in classified}
    for _ in range(args.repeats):  # rounds over all lattices, against bursts of load
        for v, c in classified.items():
            timer = timeit.Timer("zone(c)", globals={"zone": vorzi.brillouin_zone, "c": c})
            samples[v].append(timer.timeit(args.number) / args.number * 1e6)

    print(f"brillouin_zone, microseconds per call (median of {args.repeats} rounds of "
          f"{args.number} calls)")
    for v, c in classified.items():
        vertices, faces = vorzi.brillouin_zone(c)
        print(f"  {v:6} {statistics.median(samples[v]):6.2f}   "
              f"{len(vertices):2} vertices, {len(faces):2} faces")
    medians = [statistics.median(s) for s in samples.values()]
    print(f"  all    {min(medians):.2f} to {max(medians):.2f}")


if __name__ == "__main__":
    main()
