"""Band paths: classify + bandpath against ASE's cell.bandpath(), on the same cell at the
same density, for every variant.

    python bench/paths.py [--density 20] [--repeats 7] [--quick]

Each lattice is bench/cases.py's, built by ASE as a cell (ase.lattice ... .tocell()) and
given to both: vorzi.classify(cell) then vorzi.bandpath(c, density=D), against
cell.bandpath(density=D), which classifies the cell too, builds its special points and
samples the path. Every figure is the median of repeated samples, the samples of the two
taken in alternation so that a burst of load elsewhere does not favour either; the last
column is the ratio of ASE's time to vorzi's. Run on demand; nothing here is asserted.
"""

import argparse
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import numpy as np  # noqa: E402

import vorzi  # noqa: E402
from cases import CASES, ase_lattices  # noqa: E402


def sample(fn, seconds):
    """Seconds per call of fn, from as many calls as fill about `seconds`."""
    number, t = 1, 0.0
    while True:
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        t = time.perf_counter() - t0
        if t >= seconds or number >= 1 << 20:
            return t / number
        number *= 2 if t <= 0 else max(2, min(100, int(seconds / t * 1.2)))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--density", type=float, default=20.0, help="points per unit inverse length (default 20)")
    p.add_argument("--repeats", type=int, default=7)
    p.add_argument("--quick", action="store_true", help="three samples of 20 ms each")
    args = p.parse_args()
    repeats, seconds = (3, 0.02) if args.quick else (args.repeats, 0.1)
    lattices = ase_lattices()
    if not lattices:
        sys.exit("bench/paths.py needs ASE: pip install ase")
    import ase

    print(f"# classify + bandpath against ASE {ase.__version__} cell.bandpath(), density {args.density:g},"
          f" medians of {repeats} samples")
    print(f"{'variant':8} {'vorzi':>8} {'ASE':>8} {'rows':>11} {'us vorzi':>9} {'us ASE':>9} {'ASE/vorzi':>10}")
    ratios = []
    for code, name, _ in CASES:
        cls, params = lattices[code]
        lattice = cls(*params)
        ase_cell = lattice.tocell()
        cell = np.asarray(ase_cell)

        def ours():
            return vorzi.bandpath(vorzi.classify(cell), density=args.density)

        def theirs():
            return ase_cell.bandpath(density=args.density)

        mine, other = ours(), theirs()
        ours_t, theirs_t = [], []
        for _ in range(repeats):
            ours_t.append(sample(ours, seconds))
            theirs_t.append(sample(theirs, seconds))
        t_ours, t_theirs = statistics.median(ours_t), statistics.median(theirs_t)
        ratios.append((t_theirs / t_ours, name))
        print(f"{name:8} {mine.variant:>8} {other.cell.get_bravais_lattice().variant:>8} "
              f"{len(mine):>5}/{len(other.kpts):<5} {t_ours * 1e6:9.1f} {t_theirs * 1e6:9.1f} "
              f"{t_theirs / t_ours:10.1f}")
    low, at = min(ratios)
    print(f"# smallest ratio ASE/vorzi: {low:.1f} ({at}); target at least 50")


if __name__ == "__main__":
    main()
