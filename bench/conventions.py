"""classify(convention="hpkot") against the default convention's classify and seekpath's
get_path, on the real crystals of bench/crystal.py.

    python bench/conventions.py [--repeats N]

The other convention costs the same symmetry search as the default one; what it adds is
the standardized conventional cell and the table's formulas. seekpath's get_path answers
the same question (its extended Bravais lattice, points and path) in its own standardized
cell. Targets: at most 1.2 times the default classify in median, and at least 5 times
faster than get_path in median. Each figure is the best of several rounds of timed loops,
the three interleaved. Figures are printed, never asserted.
"""

import argparse
import os
import statistics
import sys
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from crystal import CRYSTALS, per_call, structure  # noqa: E402

import seekpath  # noqa: E402

import vorzi  # noqa: E402

warnings.simplefilter("ignore")  # spglib's deprecation notes inside seekpath


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    rows = []
    for name in CRYSTALS:
        for primitive in (True, False):
            cell, positions, numbers = structure(name, primitive)
            calls = {
                "sc": lambda: vorzi.classify(cell, positions, numbers),
                "hpkot": lambda: vorzi.classify(cell, positions, numbers, convention="hpkot"),
                "seekpath": lambda: seekpath.get_path((cell, positions, numbers)),
            }
            for f in calls.values():
                f()
            best = dict.fromkeys(calls, float("inf"))
            for _ in range(args.repeats):  # interleaved rounds
                for key, f in calls.items():
                    best[key] = min(best[key], per_call(f)[1])
            c = calls["hpkot"]()
            rows.append((f"{name} {'primitive' if primitive else 'conventional'} ({len(numbers)} atoms)", c.variant,
                         best["sc"], best["hpkot"], best["seekpath"]))
    print(f"{'structure':36} {'type':5} {'sc us':>8} {'hpkot us':>9} {'seekpath us':>12} {'hpkot/sc':>9} {'seekpath/hpkot':>15}")
    for label, variant, sc, hp, sk in rows:
        print(f"{label:36} {variant:5} {sc * 1e6:8.1f} {hp * 1e6:9.1f} {sk * 1e6:12.1f} {hp / sc:9.2f} {sk / hp:15.1f}")
    print(f"median hpkot/sc {statistics.median(r[3] / r[2] for r in rows):.2f} (target <= 1.2); "
          f"median seekpath/hpkot {statistics.median(r[4] / r[3] for r in rows):.1f} (target >= 5)")


if __name__ == "__main__":
    main()
