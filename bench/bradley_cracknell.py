"""classify(convention="bc") against the default convention's classify and sumo's
BradCrackKpath, on the real crystals of bench/crystal.py.

    python bench/bradley_cracknell.py [--repeats N]

The Bradley-Cracknell convention costs the same symmetry search as the default one; what it
adds is the standardized conventional cell and the table's points. sumo's BradCrackKpath
answers the same question (the book's zone, points and path) in its own standardized cell.
Target: at most 1.2 times the default classify in median. Each figure is the best of several
rounds of timed loops, the three interleaved. Figures are printed, never asserted.
"""

import argparse
import os
import statistics
import sys
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from crystal import CRYSTALS, per_call, structure  # noqa: E402

from pymatgen.core import Structure  # noqa: E402
from sumo.symmetry import BradCrackKpath  # noqa: E402

import vorzi  # noqa: E402

warnings.simplefilter("ignore")  # the peers' deprecation notes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    rows = []
    for name in CRYSTALS:
        for primitive in (True, False):
            cell, positions, numbers = structure(name, primitive)
            pymatgen_structure = Structure(cell, numbers, positions)
            calls = {
                "sc": lambda: vorzi.classify(cell, positions, numbers),
                "bc": lambda: vorzi.classify(cell, positions, numbers, convention="bc"),
                "sumo": lambda: BradCrackKpath(pymatgen_structure, symprec=1e-5),
            }
            for f in calls.values():
                f()
            best = dict.fromkeys(calls, float("inf"))
            for _ in range(args.repeats):  # interleaved rounds
                for key, f in calls.items():
                    best[key] = min(best[key], per_call(f)[1])
            rows.append((f"{name} {'primitive' if primitive else 'conventional'} ({len(numbers)} atoms)",
                         calls["bc"]().variant, best["sc"], best["bc"], best["sumo"]))
    print(f"{'structure':36} {'type':5} {'sc us':>8} {'bc us':>9} {'sumo us':>12} {'bc/sc':>7} {'sumo/bc':>8}")
    for label, variant, sc, bc, su in rows:
        print(f"{label:36} {variant:5} {sc * 1e6:8.1f} {bc * 1e6:9.1f} {su * 1e6:12.1f} {bc / sc:7.2f} {su / bc:8.1f}")
    print(f"median bc/sc {statistics.median(r[3] / r[2] for r in rows):.2f} (target <= 1.2); "
          f"median sumo/bc {statistics.median(r[4] / r[3] for r in rows):.1f}")


if __name__ == "__main__":
    main()
