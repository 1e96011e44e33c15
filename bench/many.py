"""classify_many on threads: one thread against eight, for structures and for cells.

    pip install ".[bench]" && python bench/many.py [--quick] [--repeats N] [--threads T]

1. Structures: 1,000 crystals of 2 to 64 atoms (real structures from ase.build and
   ase.spacegroup.crystal, as primitive cells and supercells, drawn at random with a
   fixed seed), classified by classify_many on 1 thread and on T threads (default 8),
   as ASE Atoms and as spglib tuples (cell, positions, numbers) of the same structures.
   Target: at least 5 times faster on 8 threads than on 1.
2. Cells: classify_many on 1,000,000 bare cells (a mixture of all variants) on 1, 2, 4
   and T threads, in cells per second, and at 2,048 to 32,768 cells, where threads begin
   to pay, on 1 thread and on T.

Each figure is the median of repeated samples. The results of every thread count are
checked against one thread's, bit for bit; the exit status is 1 only when one differs.
What limits the structures' ratio is printed with it: each structure is read from its
object and searched through moyo's Python binding with the GIL held, so those parts of
the work are done one at a time whatever the number of threads.
"""

import argparse
import os
import statistics
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # NumPy's solves in ASE: no BLAS threads

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))

import vorzi  # noqa: E402

TARGET = 5.0  # 8 threads over 1, structures


def crystals():
    """Real crystals as ASE Atoms: primitive cells of 1 to 14 atoms."""
    from ase.build import bulk
    from ase.spacegroup import crystal

    return [
        bulk("Si", "diamond", a=5.43),
        bulk("NaCl", "rocksalt", a=5.64),
        bulk("CsCl", "cesiumchloride", a=4.12),
        bulk("ZnO", "wurtzite", a=3.25, c=5.2),
        bulk("Cu", "fcc", a=3.6),
        bulk("Fe", "bcc", a=2.87),
        bulk("Mg", "hcp", a=3.21, c=5.21),
        crystal(["Ti", "O"], [(0, 0, 0), (0.3, 0.3, 0)], spacegroup=136, cellpar=[4.6, 4.6, 2.95, 90, 90, 90]),
        crystal(["Sr", "Ti", "O"], [(0, 0, 0), (0.5, 0.5, 0.5), (0.5, 0.5, 0)], spacegroup=221,
                cellpar=[3.9, 3.9, 3.9, 90, 90, 90]),
        crystal(["Mg", "Al", "O"], [(0.125, 0.125, 0.125), (0.5, 0.5, 0.5), (0.26, 0.26, 0.26)], spacegroup=227,
                cellpar=[8.08, 8.08, 8.08, 90, 90, 90], primitive_cell=True),
        crystal(["Al", "O"], [(0, 0, 0.352), (0.306, 0, 0.25)], spacegroup=167,
                cellpar=[4.76, 4.76, 12.99, 90, 90, 120], primitive_cell=True),
        crystal(["Ga"], [(0, 0.15, 0.08)], spacegroup=64, cellpar=[4.5, 7.6, 4.5, 90, 90, 90], primitive_cell=True),
        crystal(["Sn", "S"], [(0.12, 0.25, 0.12), (0.85, 0.25, 0.48)], spacegroup=62,
                cellpar=[11.2, 4.0, 4.3, 90, 90, 90]),
        crystal(["K"], [(0.1, 0.2, 0.3)], spacegroup=14, cellpar=[5, 6, 7, 90, 100, 90]),
    ]


def structures(count=1000, seed=1, lo=2, hi=64):
    """count structures of lo to hi atoms: the crystals and their supercells, at random."""
    repeats = [(1, 1, 1), (2, 1, 1), (1, 2, 1), (2, 2, 1), (2, 2, 2), (3, 1, 1), (3, 2, 1), (1, 1, 3), (3, 3, 1),
               (4, 2, 2), (4, 4, 1)]
    pool = [a.repeat(r) for a in crystals() for r in repeats if lo <= len(a) * r[0] * r[1] * r[2] <= hi]
    rng = np.random.default_rng(seed)
    return [pool[i] for i in rng.integers(0, len(pool), count)]


def timed(fn, repeats):
    samples, result = [], None
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = fn()
        samples.append(time.perf_counter() - t0)
    return statistics.median(samples), result


def same_records(a, b):
    return len(a) == len(b) and all(x == y and x.row == y.row for x, y in zip(a, b))


def report_structures(threads, repeats, problems):
    atoms = structures()
    forms = {"ASE Atoms": atoms,
             "spglib tuples": [(a.cell[:], a.get_scaled_positions(), a.numbers) for a in atoms]}
    sizes = [len(a) for a in atoms]
    print(f"\n1. Structures: {len(atoms)} of {min(sizes)}-{max(sizes)} atoms (median {int(np.median(sizes))}), "
          f"classify_many on 1 and {threads} threads")
    ratios = {}
    for name, items in forms.items():
        vorzi.classify_many(items[:50], threads=threads)  # moyo's first calls, out of the timing
        one, want = timed(lambda: vorzi.classify_many(items, threads=1), repeats)
        many, got = timed(lambda: vorzi.classify_many(items, threads=threads), repeats)
        if not same_records(got, want):
            problems.append(f"{name}: {threads} threads differ from 1")
        ratios[name] = one / many
        print(f"  {name:14} 1 thread {one:7.3f} s ({one / len(items) * 1e6:6.0f} us each)   {threads} threads "
              f"{many:7.3f} s   {one / many:5.2f}x")
    return ratios


def report_cells(threads, repeats, problems):
    import classify as bench_classify  # the classification benchmark's disguised cells

    base = np.array(list(bench_classify.variant_cells().values()))
    big = np.ascontiguousarray(np.resize(base, (1_000_000, 3, 3)))
    print(f"\n2. Cells: classify_many over a mixture of all variants, cells per second")
    want = vorzi.classify_many(big, threads=1)
    rates = {}
    for n in sorted({1, 2, 4, threads}):
        t, got = timed(lambda: vorzi.classify_many(big, threads=n), repeats)
        if not (np.array_equal(got[0], want[0]) and got[1].tobytes() == want[1].tobytes()):
            problems.append(f"cells: {n} threads differ from 1")
        rates[n] = len(big) / t
        print(f"  m = {len(big):,}, {n} thread{'s' if n > 1 else ' '}: {rates[n]:12,.0f} cells/s "
              f"({rates[n] / rates[1]:.2f}x one thread)")
    for m in (2048, 8192, 32768):
        small = np.ascontiguousarray(big[:m])
        one, _ = timed(lambda: vorzi.classify_many(small, threads=1), 5 * repeats)
        many, _ = timed(lambda: vorzi.classify_many(small, threads=threads), 5 * repeats)
        print(f"  m = {m:>9,}: 1 thread {one * 1e3:7.2f} ms, {threads} threads {many * 1e3:7.2f} ms "
              f"({one / many:.2f}x)")
    return rates


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="fewer samples")
    ap.add_argument("--repeats", type=int, default=None)
    ap.add_argument("--threads", type=int, default=8)
    args = ap.parse_args()
    repeats = args.repeats or (3 if args.quick else 7)
    problems = []
    print(f"vorzi classify_many on threads: CPython {sys.version.split()[0]}, {os.cpu_count()} CPUs, "
          f"{len(os.sched_getaffinity(0)) if hasattr(os, 'sched_getaffinity') else os.cpu_count()} for this process, "
          f"load average {os.getloadavg()[0]:.1f}" if hasattr(os, "getloadavg") else "")
    ratios = report_structures(args.threads, repeats, problems)
    rates = report_cells(args.threads, repeats, problems)

    print("\nTargets")
    for name, ratio in ratios.items():
        verdict = "met" if ratio >= TARGET else "missed"
        print(f"  structures as {name}, {args.threads} threads over 1: {ratio:.2f}x; target >= {TARGET:.0f}x "
              f"(8 threads): {verdict}")
    print(f"  cells, one thread: {rates[1]:,.0f} cells/s; target >= 600,000")
    print(f"  cells, {args.threads} threads over 1: {rates[args.threads] / rates[1]:.2f}x")
    for p in problems:
        print("CHECK FAILED:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
