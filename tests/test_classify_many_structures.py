"""classify_many of structures, and both of its forms on threads.

A list of structures gives what classify gives each one, bit for bit, whatever the
number of threads; a structure that cannot be classified raises with its index (or gives
None); the cells' form gives the same codes and rows on any number of threads; and both
forms stop on SIGINT, the process usable after.
"""

import doctest
import math
import struct
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import lattices as L
import vorzi

ase_build = pytest.importorskip("ase.build")
crystal = pytest.importorskip("ase.spacegroup").crystal


FIELDS = ("code", "variant", "bravais", "parameters", "row", "cell", "primitive", "rotation", "transformation",
          "points", "labels", "spacegroup", "tol", "symprec", "pbc", "layergroup", "strain")


def state_bits(c):
    """A Classification's fields and state with every float as its bits: equal only if bit for bit."""
    def bits(v):
        if isinstance(v, np.ndarray):
            return (v.dtype.str, v.shape, v.tobytes())
        if isinstance(v, float):
            return struct.pack("<d", v)
        if isinstance(v, (list, tuple)):
            return tuple(bits(x) for x in v)
        if isinstance(v, dict):
            return tuple((k, bits(x)) for k, x in v.items())
        return v
    if c is None:
        return None
    return {**{k: bits(getattr(c, k)) for k in FIELDS}, "state": bits(c.__getstate__())}


def assert_same_records(got, want):
    assert len(got) == len(want)
    for i, (g, w) in enumerate(zip(got, want)):
        assert (g is None) == (w is None), i
        assert g == w, i
        assert state_bits(g) == state_bits(w), i


def structures():
    """Real crystals in every form classify takes: ASE Atoms from ase.build and
    ase.spacegroup.crystal (supercells, initial moments, a slab), a pymatgen Structure
    with moments, spglib's tuples with and without moments."""
    si = ase_build.bulk("Si", "diamond", a=5.43)
    fe = ase_build.bulk("Fe", "bcc", a=2.87, cubic=True)
    fe.set_initial_magnetic_moments([2.2, -2.2])  # antiferromagnetic: simple cubic order
    rutile = crystal(["Ti", "O"], [(0, 0, 0), (0.3048, 0.3048, 0)], spacegroup=136,
                     cellpar=[4.594, 4.594, 2.959, 90, 90, 90])
    corundum = crystal(["Al", "O"], [(0, 0, 0.352), (0.306, 0, 0.25)], spacegroup=167,
                       cellpar=[4.76, 4.76, 12.99, 90, 90, 120], primitive_cell=True)
    monoclinic = crystal(["K"], [(0.1, 0.2, 0.3)], spacegroup=14, cellpar=[5, 6, 7, 90, 100, 90])
    out = [si, si.repeat((2, 1, 1)), ase_build.bulk("NaCl", "rocksalt", a=5.64),
           ase_build.bulk("Mg", "hcp", a=3.21, c=5.21), ase_build.bulk("ZnO", "wurtzite", a=3.25, c=5.2),
           fe, rutile, corundum, monoclinic, ase_build.fcc111("Al", (2, 2, 3), vacuum=6.0)]
    nio_cell = 4.17 * np.array([[1, 0.5, 0.5], [0.5, 1, 0.5], [0.5, 0.5, 1]])
    nio_positions = 4.17 * np.array([[0, 0, 0], [0.5, 0.5, 0], [0.5, 0, 0], [1, 0.5, 0]]) @ np.linalg.inv(nio_cell)
    out += [(nio_cell, nio_positions, [28, 28, 8, 8], [1.7, -1.7, 0, 0]),
            (nio_cell, nio_positions, np.array([28, 28, 8, 8])),
            (si.cell[:], si.get_scaled_positions().tolist(), [14, 14])]
    pymatgen = pytest.importorskip("pymatgen.core")
    out.append(pymatgen.Structure(nio_cell, [28, 28, 8, 8], nio_positions,
                                  site_properties={"magmom": [1.7, -1.7, 0, 0]}))
    return out


STRUCTURES = structures()


@pytest.mark.parametrize("symprec", [1e-5, 1e-2])
def test_each_structure_gets_what_classify_gives_it(symprec):
    want = [vorzi.classify(s, symprec=symprec) for s in STRUCTURES]
    got = vorzi.classify_many(STRUCTURES, symprec=symprec)
    assert isinstance(got, list)
    assert_same_records(got, want)
    # the forms were all read: moments, the slab's plane, pymatgen's site properties
    assert {c.variant for c in got} >= {"CUB", "RHL1", "FCC", "HEX", "TET", "MCL"}
    assert got[9].pbc == (True, True, False) and got[9].layergroup is not None
    assert got[5].spacegroup == 221 and got[10].variant == got[13].variant == "RHL1"
    assert got[11].variant == "FCC"
    assert vorzi.classify_many(tuple(STRUCTURES[:3]), tol=1e-3)[2].tol == 1e-3


def test_any_number_of_threads_gives_the_same_bits():
    many = STRUCTURES * 4  # more structures than threads, in batches
    want = [vorzi.classify(s) for s in many]
    for threads in (1, 2, 7, None):
        assert_same_records(vorzi.classify_many(many, threads=threads), want)


def test_the_first_structure_refused_is_named_or_none():
    close = (4.0 * np.eye(3), [[0, 0, 0], [0, 0, 1e-9]], [1, 1])  # atoms closer than symprec
    many = STRUCTURES[:4] + [close] + STRUCTURES[:6] + [close] + STRUCTURES[:4]
    for threads in (1, 3):
        with pytest.raises(ValueError, match=r"^structure 4: no symmetry search .* closer than symprec$") as e:
            vorzi.classify_many(many, threads=threads)
        assert isinstance(e.value.__cause__, ValueError)
        assert str(e.value) == "structure 4: " + str(e.value.__cause__)
        got = vorzi.classify_many(many, threads=threads, on_error="none")
        assert [i for i, c in enumerate(got) if c is None] == [4, 11]
        assert_same_records([c for c in got if c is not None],
                            [vorzi.classify(s) for i, s in enumerate(many) if i not in (4, 11)])
    # an entry that is no real number is a TypeError whatever on_error says
    with pytest.raises(TypeError, match=r"^structure 1: numbers must be integers$"):
        vorzi.classify_many([STRUCTURES[0], (np.eye(3), [[0, 0, 0]], [1.5]), close], on_error="none")


@pytest.mark.parametrize("cells, kwargs, error, match", [
    pytest.param(STRUCTURES[:2], dict(threads=0), ValueError, "threads must be None or at least 1, got 0", id="threads-0"),
    pytest.param(STRUCTURES[:2], dict(threads=-3), ValueError, "threads", id="threads-negative"),
    pytest.param(STRUCTURES[:2], dict(threads=2.0), TypeError, "threads must be None or an integer, not float",
                 id="threads-float"),
    pytest.param(STRUCTURES[:2], dict(threads=True), TypeError, "not bool", id="threads-bool"),
    pytest.param(STRUCTURES[:2], dict(on_error="x"), ValueError, "on_error must be 'raise' or 'none', got 'x'",
                 id="on-error-x"),
    pytest.param(STRUCTURES[:2], dict(on_error=None), TypeError, "on_error", id="on-error-None"),
    pytest.param(STRUCTURES[:2], dict(symprec=-1.0), ValueError, "symprec", id="symprec-negative"),
    pytest.param(STRUCTURES[:2], dict(tol=0.5), ValueError, "tol", id="tol-too-large"),
    pytest.param([STRUCTURES[0], 5], {}, TypeError, r"^structure 1: not a structure .* but int$", id="an-int"),
    pytest.param([STRUCTURES[0], np.eye(3)], {}, TypeError, "^structure 1: not a structure", id="a-cell"),
    pytest.param(STRUCTURES[0], {}, TypeError, "give one structure to classify", id="one-atoms"),
    pytest.param(STRUCTURES[10], {}, TypeError, "give one structure to classify", id="one-spglib-tuple"),
    pytest.param(np.zeros((2, 3, 2)), dict(threads=2), ValueError, r"cells must have shape \(m, 3, 3\)", id="cells-shape"),
])
def test_bad_arguments_are_refused(cells, kwargs, error, match):
    with pytest.raises(error, match=match):
        vorzi.classify_many(cells, **kwargs)


def test_no_structures():
    assert vorzi.classify_many([]) == [] and vorzi.classify_many((), threads=4) == []


def test_cells_on_any_number_of_threads_get_the_same_bits():
    """Above the size that goes to threads, with refused cells among them."""
    rng = np.random.default_rng(5)
    generic = [v for v in L.VARIANTS if not v.startswith(("TRI", "ORCF3", "MCLC2", "MCLC4"))]
    kinds = [L.disguise(L.standard(v, L.sample(v, rng)), rng)[0] for v in generic for _ in range(2)]
    cells = np.resize(kinds, (6000, 3, 3)) * rng.uniform(0.5, 2.0, (6000, 1, 1))
    cells[::97] = np.nan
    cells[5::101] = 0.0
    codes, rows = vorzi.classify_many(cells, threads=1)
    assert (codes == -1).sum() > 100 and len(set(codes.tolist())) > 15
    for threads in (2, 7, None):
        got_codes, got_rows = vorzi.classify_many(cells, threads=threads)
        assert np.array_equal(got_codes, codes)
        assert got_rows.tobytes() == rows.tobytes()
    head_codes, head_rows = vorzi.classify_many(cells[:100], threads=4)  # on the calling thread
    assert np.array_equal(head_codes, codes[:100]) and head_rows.tobytes() == rows[:100].tobytes()


def test_the_docstring_example_runs():
    test = doctest.DocTestParser().get_doctest(vorzi.classify_many.__doc__, {}, "classify_many", None, 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.failures == 0 and runner.tries >= 5


INTERRUPT = textwrap.dedent("""
    import os, signal, threading, time
    import numpy as np
    from ase.build import bulk
    import vorzi

    cells = np.resize(np.array([np.eye(3), [[0, 1, 1], [1, 0, 1], [1, 1, 0]], np.diag([1.0, 1.0, 1.6])]),
                      (12_000_000, 3, 3))
    structures = [bulk("Si").repeat((2, 2, 2)), bulk("NaCl", "rocksalt", a=5.64), bulk("Mg")] * 4000

    def interrupted(call):
        sent = []

        def fire():
            time.sleep(0.3)
            sent.append(time.perf_counter())
            os.kill(os.getpid(), signal.SIGINT)

        timer = threading.Thread(target=fire)
        timer.start()
        try:
            call()
        except KeyboardInterrupt:
            took = time.perf_counter() - sent[0]
        else:
            raise AssertionError("not interrupted")
        timer.join()
        assert threading.active_count() == 1, threading.enumerate()
        return took

    for threads in (1, 2):
        print("cells", threads, interrupted(lambda: vorzi.classify_many(cells, threads=threads)))
        print("structures", threads, interrupted(lambda: vorzi.classify_many(structures, threads=threads)))
    # usable after: both forms again
    assert vorzi.classify_many(cells[:3000], threads=2)[0][:3].tolist() == [0, 1, 3]
    assert [c.variant for c in vorzi.classify_many(structures[:3], threads=2)] == ["FCC", "FCC", "HEX"]
    print("done")
""")


@pytest.mark.skipif(sys.platform == "win32", reason="SIGINT to the process itself is POSIX")
def test_a_long_call_stops_on_sigint_and_the_process_goes_on():
    """Each form, on one thread and on two: a call that would take seconds raises
    KeyboardInterrupt soon after the signal (0.2 s is the aim; 1 s is asserted, for
    loaded machines), no thread of its own is left, and the next calls work."""
    run = subprocess.run([sys.executable, "-c", INTERRUPT], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.split("\n")
    assert lines[-2] == "done"
    delays = {tuple(line.split()[:2]): float(line.split()[2]) for line in lines[:-2]}
    assert len(delays) == 4
    assert all(0 <= d < 1.0 for d in delays.values()), delays
    assert math.isfinite(max(delays.values()))
