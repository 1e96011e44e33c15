"""The convention keyword end to end: every convention's record goes through bandpath, the
output formats, the zone, pickling and the command; the default convention is the one
without the keyword, bit for bit."""
import copy
import pickle

import numpy as np
import pytest

import vorzi

FCC = np.array([[0.0, 2.7, 2.7], [2.7, 0.0, 2.7], [2.7, 2.7, 0.0]])
# zinc blende: no inversion, so time reversal decides the path
ZNS = (FCC, [[0, 0, 0], [0.25, 0.25, 0.25]], [30, 16])
# a tetragonal crystal in a skewed supercell of its primitive cell
TET = (np.array([[3.0, 0, 0], [0, 3.0, 0], [0, 0, 5.0]]), [[0, 0, 0], [0.5, 0.5, 0.3]], [1, 2])
SKEW = np.array([[1, 1, 0], [0, 1, 0], [1, 0, 2]])


CONVENTIONS = ["sc", "hpkot", "bc"]


CASES = [(FCC,), ZNS, TET, (SKEW @ TET[0], (np.array(TET[1]) @ np.linalg.inv(SKEW)) % 1, TET[2])]


@pytest.mark.parametrize("convention", CONVENTIONS)
@pytest.mark.parametrize("case", range(len(CASES)))
def test_every_consumer_takes_the_record(convention, case):
    c = vorzi.classify(*CASES[case], convention=convention)
    assert c.convention == convention
    assert (c.row is None) == (convention != "sc")
    assert pickle.loads(pickle.dumps(c)) == c and copy.deepcopy(c) == c
    assert convention == "sc" or f"convention='{convention}'" in repr(c)
    b = vorzi.bandpath(c, npoints=60)
    assert pickle.loads(pickle.dumps(b)) == b
    assert b.path == c.path
    # every vertex is its point, bit for bit
    index = {label: i for i, label in enumerate(c.labels)}
    vertices = [(label, row) for row, label in enumerate(b.kpt_labels) if label]
    assert {label for label, _ in vertices} == {label for segment in b.path for label in segment}
    for label, row in vertices:
        assert b.kpts[row].tobytes() == c.points[index[label]].tobytes()
    for text in (b.vasp(), b.qe(), b.castep(), b.aims(), b.abinit(), b.wannier90(), b.phonopy(), b.vasp("explicit")):
        assert text.isascii()
    assert len(b.latex_tick_labels) == len(b.tick_labels)
    vertices, faces = vorzi.brillouin_zone(c)
    assert len(faces) >= 6


def test_default_is_the_convention_without_the_keyword():
    for case in CASES:
        assert vorzi.classify(*case, convention="sc") == vorzi.classify(*case)
        assert vorzi.classify(*case, time_reversal=False) == vorzi.classify(*case)
    structures = [CASES[1], CASES[2]]
    assert vorzi.classify_many(structures, convention="hpkot") == [vorzi.classify(*s, convention="hpkot") for s in structures]


def test_time_reversal_extends_the_path_through_minus_k():
    with_tr = vorzi.classify(*ZNS, convention="hpkot")
    without = vorzi.classify(*ZNS, convention="hpkot", time_reversal=False)
    assert not without.time_reversal and with_tr != without
    n = len(with_tr.labels)
    assert without.labels[:n] == with_tr.labels
    assert without.labels[n:] == [label + "′" for label in with_tr.labels if label != "Γ"]
    np.testing.assert_array_equal(without.points[n:], -with_tr.points[1:])
    assert len(without.path) == 2 * len(with_tr.path)
    # a crystal with inversion keeps its path
    assert vorzi.classify(FCC, [[0, 0, 0]], [1], convention="hpkot", time_reversal=False).path == \
        vorzi.classify(FCC, [[0, 0, 0]], [1], convention="hpkot").path


def test_labels_spelled_in_ascii():
    c = vorzi.classify(*ZNS, convention="hpkot", time_reversal=False)
    b = vorzi.bandpath(c, path="GAMMA-X-W_2|L'-GAMMA", npoints=30)
    assert b.path == [["Γ", "X", "W₂"], ["L′", "Γ"]]
    assert "W_2" in b.vasp() and "L'" in b.vasp()
    assert b.latex_tick_labels[2] == "$\\mathrm{W}_2|\\mathrm{L}^{\\prime}$"
    with pytest.raises(ValueError, match="not a label"):
        vorzi.bandpath(c, path="GAMMA-X_9")


def test_keyword_refusals():
    with pytest.raises(ValueError, match="convention must be"):
        vorzi.classify(FCC, convention="hinuma")
    with pytest.raises(TypeError, match="convention must be a str"):
        vorzi.classify(FCC, convention=1)
    with pytest.raises(ValueError, match="three-dimensional"):
        vorzi.classify(FCC, [[0, 0, 0]], [1], pbc=(True, True, False), convention="hpkot")
    with pytest.raises(ValueError, match="codes and rows"):
        vorzi.classify_many(np.stack([FCC, FCC]), convention="hpkot")


def test_state_is_checked():
    c = vorzi.classify(*TET, convention="hpkot")
    state = c.__getstate__()
    for field, value in (("convention", "xy"), ("code", 201), ("labels", ["Γ"]), ("path", [["Γ", "Z"]]),
                         ("points", c.points + 0.01), ("time_reversal", 1)):
        bad = dict(state, **{field: value})
        with pytest.raises((ValueError, TypeError)):
            vorzi.Classification.__new__(vorzi.Classification).__setstate__(bad)
    # a default record's state holds no convention fields
    assert "convention" not in vorzi.classify(*TET).__getstate__()


def test_command_takes_the_convention(tmp_path, capfd):
    import vorzi_kpath

    poscar = tmp_path / "POSCAR"
    poscar.write_text("zns\n1.0\n" + "\n".join(" ".join(map(str, r)) for r in FCC) +
                      "\nZn S\n1 1\nDirect\n0 0 0\n0.25 0.25 0.25\n")
    assert vorzi_kpath.main([str(poscar), "--convention", "hpkot", "--no-time-reversal"]) == 0
    text = capfd.readouterr().out
    assert "cF2" in text and "X'" in text
    assert vorzi_kpath.main([str(poscar), "--convention", "hpkot", "--path", "GAMMA-W_2"]) == 0
    assert "W_2" in capfd.readouterr().out


def test_the_guide_runs():
    import doctest
    import pathlib

    text = (pathlib.Path(__file__).parents[1] / "docs" / "guide" / "conventions.md").read_text()
    test = doctest.DocTestParser().get_doctest(text, {}, "conventions.md", None, 0)
    runner = doctest.DocTestRunner()
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0 and test.examples


def test_classify_examples_run():
    import doctest

    test = doctest.DocTestParser().get_doctest(vorzi.classify.__doc__, {}, "classify", None, 0)
    runner = doctest.DocTestRunner()
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0 and test.examples


def test_plots_take_another_convention():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import vorzi_plot

    c = vorzi.classify(*ZNS, convention="hpkot", time_reversal=False)
    b = vorzi.bandpath(c, npoints=40)
    vorzi_plot.plot_zone(c, b)
    ax = vorzi_plot.plot_bands(b, np.zeros((len(b), 2)))
    assert len(ax.get_xticks()) + len(ax.get_xticks(minor=True)) == len(b.ticks)  # both rows of labels
    plt.close("all")
