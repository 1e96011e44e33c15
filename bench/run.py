"""Benchmarks of vorzi against its floors and its peers, in one run, as one report.

    python bench/run.py [--quick] [--repeats N] [--no-cpp] [--max-rows M]

1. C++: builds bench/kpoints_bench.cpp against the core library of this checkout with
   CMake (option VORZI_BENCH, in a temporary directory; needs cmake, a C++17 compiler and
   the pip packages pybind11 and cmeel-eigen) and times kp and kpeuni per variant code
   against the allocation-free evaluation of the same arithmetic.
2. Python: times the installed vorzi (kp, kpuni, kpeuni per code; kps, and kpstack where
   the module has it, per row at 1, 1,000 and 1,000,000 rows) against the floors and,
   where installed, against ASE and a plain-Python evaluation of the same formulas.

Every figure is the median of repeated samples; the ratios the targets name are printed
at the end. Timings are information, never a pass/fail criterion: the exit status is 0
unless a consistency check fails (the floor disagrees with kp, a peer computes other
points, or ASE classifies a case as another variant).
"""

import argparse
import gc
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import timeit

# No BLAS runs here; one BLAS thread keeps idle worker threads from competing for cores.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import plainpy  # noqa: E402
from cases import CASES, LATTICE_DEPENDENT, ase_lattices  # noqa: E402

ROW_COUNTS = (1, 1_000, 1_000_000)


# -------------------------------------------------------------------------------------
# Timing


def median_time(fn, repeats, sample_s):
    """Median seconds per call of fn() over `repeats` samples of about sample_s each.
    Results are kept until the sample ends, so freeing them is not timed."""
    number = 1
    while True:
        t = _sample(fn, number)
        if t >= sample_s / 4 or number >= 1 << 24:
            break
        number *= 2
    number = max(1, int(number * sample_s / max(t, 1e-9)))
    return statistics.median(_sample(fn, number) / number for _ in range(repeats))


def _sample(fn, number):
    keep = [None] * number
    gc_was_on = gc.isenabled()
    gc.disable()
    try:
        t0 = time.perf_counter()
        for i in range(number):
            keep[i] = fn()
        t = time.perf_counter() - t0
    finally:
        if gc_was_on:
            gc.enable()
    del keep
    return t


def interleaved_stmts(jobs, repeats, sample_s):
    """{key: median seconds per execution} for jobs {key: (statement, namespace)}, timed
    with timeit (the statement's result is dropped at once, as a caller who uses it and
    lets it go would). Each job's loop count is calibrated once; then the jobs are
    sampled in turn, `repeats` rounds, so that a burst of load elsewhere on the machine
    touches one sample of many figures rather than every sample of one."""
    timers = {}
    for key, (stmt, namespace) in jobs.items():
        timer = timeit.Timer(stmt, globals=namespace)
        number = 1
        while True:
            t = timer.timeit(number)
            if t >= sample_s / 4 or number >= 1 << 24:
                break
            number *= 2
        timers[key] = (timer, max(1, int(number * sample_s / max(t, 1e-9))))
    samples = {key: [] for key in jobs}
    for _ in range(repeats):
        for key, (timer, number) in timers.items():
            samples[key].append(timer.timeit(number) / number)
    return {key: statistics.median(v) for key, v in samples.items()}


# -------------------------------------------------------------------------------------
# C++ harness


def cpp_results(repeats, sample_ms, log):
    """{(benchmark, code): median ns} from the C++ harness, plus {code: check}; None when
    the harness cannot be built here (the reason goes to log)."""
    # The bench extra's cmake lives beside this interpreter, also in a venv not activated.
    tools = os.pathsep.join([os.path.dirname(sys.executable), os.environ.get("PATH", "")])
    cmake = shutil.which("cmake", path=tools)
    if cmake is None:
        log.append("C++: skipped, no cmake on PATH")
        return None
    try:
        import pybind11
    except ImportError:
        log.append("C++: skipped, needs `pip install 'pybind11>=2.13,<2.14' cmeel-eigen`")
        return None
    source = os.path.dirname(HERE)
    build = tempfile.mkdtemp(prefix="vorzi-bench-")
    try:
        configure = [
            cmake, "-S", source, "-B", build, "-DVORZI_BENCH=ON",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DSKBUILD_PROJECT_NAME=vorzi", "-DSKBUILD_PROJECT_VERSION=0.0.0",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        ninja = shutil.which("ninja", path=tools)
        if ninja:
            configure += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"]
        for cmd in (configure,
                    [cmake, "--build", build, "--target", "kpoints_bench", "-j"]):
            done = subprocess.run(cmd, capture_output=True, text=True)
            if done.returncode != 0:
                log.append("C++: build failed:\n" + done.stdout[-2000:] + done.stderr[-2000:])
                return None
        exe = os.path.join(build, "kpoints_bench")
        rows = "".join(
            " ".join(float(np.float32(x)).hex() for x in row) + "\n" for _, _, row in CASES)
        done = subprocess.run([exe, str(repeats), str(sample_ms)], input=rows,
                              capture_output=True, text=True)
    finally:
        shutil.rmtree(build, ignore_errors=True)
    times, checks = {}, {}
    for line in done.stdout.splitlines():
        f = line.split("\t")
        if f[0] == "check":
            checks[int(f[1])] = f[2]
        elif len(f) == 4:
            times[(f[0], int(f[1]))] = float(f[2])
    if done.returncode not in (0, 1) or not times:
        log.append(f"C++: harness failed ({done.returncode}): {done.stderr[-2000:]}")
        return None
    return times, checks


# -------------------------------------------------------------------------------------
# Python level


def list_builder(points):
    """A function that builds `points` as new nested lists from floats that exist
    already (its locals): the least any binding must do to return kp's result."""
    n = len(points)
    args = ", ".join(f"f{i}=_v[{i}]" for i in range(3 * n))
    body = ", ".join(f"[f{3 * i}, f{3 * i + 1}, f{3 * i + 2}]" for i in range(n))
    namespace = {"_v": [x for p in points for x in p]}
    exec(f"def build({args}):\n    return [{body}]\n", namespace)
    return namespace["build"]


def arrays_floor(m, empty=np.empty, shape=(3, 20), f32=np.float32):
    """m Fortran-ordered float32 (3, 20) arrays, created one by one in a loop."""
    return [empty(shape, f32, "F") for _ in range(m)]


def close_points(ours, theirs):
    """Same count and every coordinate equal to float32 rounding."""
    if len(ours) != len(theirs):
        return False
    for p, q in zip(ours, theirs):
        for x, y in zip(p, q):
            if not math.isclose(x, y, rel_tol=1e-5, abs_tol=1e-6):
                return False
    return True


def python_results(vorzi, repeats, sample_s, max_rows, log):
    per_code, batch = {}, {}
    ase = ase_lattices()
    if not ase:
        log.append("ASE: not installed, its column is empty (`pip install ase`)")
    ok = True
    jobs = {}
    for code, name, row in CASES:
        args = tuple(float(x) for x in row)
        points = vorzi.kp(*args)
        if not close_points(points, plainpy.kp(*args)):
            log.append(f"CHECK FAILED: plain-Python {name} disagrees with vorzi.kp")
            ok = False
        if ase:
            cls, params = ase[code]
            variant = cls(*params).variant
            variant = getattr(variant, "name", variant)  # an object in older ASE
            if variant != name:
                log.append(f"CHECK FAILED: ASE classifies the {name} case as {variant}")
                ok = False
        a = ", ".join(repr(x) for x in args)
        ns = {"kp": vorzi.kp, "kpuni": vorzi.kpuni, "kpeuni": vorzi.kpeuni,
              "plain": plainpy.kp, "build": list_builder(points),
              "row": np.array([args], dtype=np.float64)}
        jobs[(code, "kp")] = (f"kp({a})", ns)
        jobs[(code, "kpuni")] = (f"kpuni({a})", ns)
        jobs[(code, "kpeuni")] = ("kpeuni(row)", ns)
        jobs[(code, "lists")] = ("build()", ns)
        jobs[(code, "plain")] = (f"plain({a})", ns)
        if ase:
            ns["lattice"], ns["params"] = ase[code]
            jobs[(code, "ase")] = ("lattice(*params).get_special_points()", ns)
        per_code[code] = {"n": len(points)}
    print(f"  {len(jobs)} per-call figures, {repeats} rounds", file=sys.stderr, flush=True)
    for (code, key), t in interleaved_stmts(jobs, repeats, sample_s).items():
        per_code[code][key] = t

    base = np.array([row for _, _, row in CASES], dtype=np.float64)
    kpstack = getattr(vorzi, "kpstack", None)
    if kpstack is None:
        log.append("kpstack: not in this vorzi, its columns are empty")
    for m in ROW_COUNTS:
        if m > max_rows:
            continue
        # The 25 cases in turn, as a float64 C-ordered array: what np.array of Python
        # numbers gives; the float32 copy inside kps is measured as its own floor.
        rows = np.ascontiguousarray(base[np.arange(m) % len(base)])
        reps = repeats if m < 1_000_000 else max(3, repeats - 2)
        sample = sample_s if m < 1_000_000 else 0.0
        r = {}
        r["kps"] = median_time(lambda: vorzi.kps(rows), reps, sample) / m
        r["arrays"] = median_time(lambda: arrays_floor(m), reps, sample) / m
        r["astype"] = median_time(lambda: rows.astype(np.float32), reps, sample) / m
        if kpstack is not None:
            r["kpstack"] = median_time(lambda: kpstack(rows), reps, sample) / m
        batch[m] = r
        print(f"  {m} rows done", file=sys.stderr, flush=True)
    return per_code, batch, ok


# -------------------------------------------------------------------------------------
# Report


def fmt(x, scale, digits):
    return "" if x is None else f"{x * scale:.{digits}f}"


def ratio(x, y):
    return None if x is None or y is None or y == 0 else x / y


def table(header, rows):
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    line = lambda cells: "| " + " | ".join(c.rjust(w) for c, w in zip(cells, widths)) + " |"
    out = [line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(r) for r in rows]
    return "\n".join(out)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="3 samples each, shorter samples")
    ap.add_argument("--repeats", type=int, default=None, help="samples per figure (7)")
    ap.add_argument("--no-cpp", action="store_true", help="skip the C++ harness")
    ap.add_argument("--max-rows", type=int, default=ROW_COUNTS[-1],
                    help="largest batch for kps (1000000)")
    opts = ap.parse_args()
    repeats = opts.repeats or (3 if opts.quick else 7)
    sample_s = 0.005 if opts.quick else 0.02

    import vorzi

    log = []
    print("building and running the C++ harness ...", file=sys.stderr, flush=True)
    cpp = None if opts.no_cpp else cpp_results(max(repeats, 5), 2 if opts.quick else 5, log)
    print("timing the Python level ...", file=sys.stderr, flush=True)
    per_code, batch, ok = python_results(vorzi, repeats, sample_s, opts.max_rows, log)

    times, checks = cpp if cpp else ({}, {})
    for code, state in sorted(checks.items()):
        if state != "ok":
            log.append(f"CHECK FAILED: the C++ floor differs from kp for code {code}")
            ok = False

    try:
        import ase
        ase_version = ase.__version__
    except ImportError:
        ase_version = "not installed"
    print(f"# vorzi benchmarks: medians of {repeats} samples")
    print(f"machine: {cpu_model()}, nproc = {os.cpu_count()} "
          f"(sched affinity {len(os.sched_getaffinity(0))}); single-threaded figures")
    print(f"Python {platform.python_version()} ({sys.executable}), NumPy {np.__version__}, "
          f"ASE {ase_version}; vorzi from {getattr(vorzi, '__file__', '?')}")
    print()
    print("Per call, by variant code. C++ in ns: 'floor' is the same arithmetic writing into")
    print("a caller's buffer, '+alloc' the floor plus the one list allocation kp's result")
    print("needs, '/floor' kpeuni against the floor writing a zeroed matrix. Python in us;")
    print("arguments are floats, kpeuni's a float64 (1, 6) array. 'lists' is the floor of")
    print("building the same nested lists from existing floats; 'plain' the plain-Python")
    print("formulas; ASE builds the lattice from its parameters, then its special points.")
    print("Per-call figures include dropping the result, as a caller who uses it and lets it")
    print("go; batch figures below exclude freeing the m arrays.")
    print()
    rows = []
    for code, name, _ in CASES:
        r = per_code[code]
        kp_ns, fl_ns = times.get(("kp", code)), times.get(("kp_floor", code))
        fla_ns = times.get(("kp_floor_alloc", code))
        ke_ns, kef_ns = times.get(("kpeuni", code)), times.get(("kpeuni_floor", code))
        rows.append([
            str(code), name, str(r["n"]),
            fmt(kp_ns, 1, 1), fmt(fl_ns, 1, 1), fmt(ratio(kp_ns, fl_ns), 1, 2),
            fmt(fla_ns, 1, 1),
            fmt(ke_ns, 1, 1), fmt(ratio(ke_ns, kef_ns), 1, 2),
            fmt(r["kp"], 1e6, 3), fmt(r["kpuni"], 1e6, 3), fmt(r["kpeuni"], 1e6, 3),
            fmt(r["lists"], 1e6, 3), fmt(r["plain"], 1e6, 3), fmt(r.get("ase"), 1e6, 1),
            fmt(ratio(r["kp"], r["lists"]), 1, 2),
            fmt(ratio(r["plain"], r["kp"]), 1, 2), fmt(ratio(r.get("ase"), r["kp"]), 1, 0),
        ])
    print(table(["code", "variant", "n", "C++ kp", "floor", "kp/floor", "+alloc", "C++ kpeuni",
                 "/floor", "kp", "kpuni", "kpeuni", "lists", "plain", "ASE",
                 "kp/lists", "plain/kp", "ASE/kp"], rows))
    print()
    print("Per row of a batch, in us; rows cycle through the 25 cases above, float64 (m, 6).")
    print("'arrays' is the floor of creating m Fortran-ordered float32 (3, 20) arrays in a")
    print("loop, 'astype' that of copying the (m, 6) float64 array to float32.")
    print()
    rows = []
    for m, r in batch.items():
        rows.append([f"{m:,}", fmt(r["kps"], 1e6, 4), fmt(r["arrays"], 1e6, 4),
                     fmt(ratio(r["kps"], r["arrays"]), 1, 2), fmt(r["astype"], 1e6, 4),
                     fmt(r.get("kpstack"), 1e6, 4),
                     fmt(ratio(r["kps"], r.get("kpstack")), 1, 1)])
    print(table(["rows", "kps", "arrays", "kps/arrays", "astype", "kpstack",
                 "kps/kpstack"], rows))
    print()
    print("Targets, as ratios from this run:")
    targets = []
    plain = {c: ratio(r["plain"], r["kp"]) for c, r in per_code.items()}
    worst = min(plain, key=plain.get)
    missed = [c for c, x in plain.items() if x < 2]
    targets.append(("kp >= 2x faster than plain Python, every code",
                    f"min {plain[worst]:.2f}x ({CASES[worst][1]})", not missed, missed))
    ase_r = {c: ratio(r.get("ase"), r["kp"]) for c, r in per_code.items()
             if c in LATTICE_DEPENDENT and r.get("ase")}
    if ase_r:
        worst = min(ase_r, key=ase_r.get)
        missed = [c for c, x in ase_r.items() if x < 20]
        targets.append(("kp >= 20x faster than ASE, lattice-dependent variants",
                        f"min {ase_r[worst]:.1f}x ({CASES[worst][1]})", not missed, missed))
    for m, r in batch.items():
        x = ratio(r["kps"], r["arrays"])
        targets.append((f"kps per row <= 1.3x the arrays floor at {m:,} row{'s' * (m != 1)}",
                        f"{x:.2f}x", x <= 1.3, []))
    fl = {c: ratio(times.get(("kp", c)), times.get(("kp_floor", c))) for c in per_code}
    fl = {c: x for c, x in fl.items() if x is not None}
    if fl:
        worst = max(fl, key=fl.get)
        missed = [c for c, x in fl.items() if x > 2]
        with_alloc = [ratio(times.get(("kp", c)), times.get(("kp_floor_alloc", c))) for c in fl]
        with_alloc = [x for x in with_alloc if x is not None]
        bound = f"; against floor+alloc max {max(with_alloc):.2f}x" if with_alloc else ""
        targets.append(("C++ kp <= 2x the allocation-free floor, every code",
                        f"max {fl[worst]:.2f}x ({CASES[worst][1]}){bound}", not missed, missed))
    big = batch.get(max(batch)) if batch else None
    if big and big.get("kpstack"):
        x = ratio(big["kps"], big["kpstack"])
        targets.append((f"kpstack >= 10x faster per row than kps at {max(batch):,} rows",
                        f"{x:.1f}x", x >= 10, []))
    for what, value, met, missed in targets:
        tail = "" if met or not missed else "; missed for " + ", ".join(
            CASES[c][1] for c in sorted(missed))
        print(f"- {what}: {value}, {'met' if met else 'MISSED'}{tail}")
    if log:
        print()
        for line in log:
            print(line)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
