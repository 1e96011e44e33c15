"""BandPath.to_ase() and BandPath.to_pymatgen(): the peers' own objects of a band path,
checked through the peers' own API against the band path they were made from."""

import sys

import numpy as np
import pytest

import vorzi
import lattices

ase_kpoints = pytest.importorskip("ase.dft.kpoints")
inputs = pytest.importorskip("pymatgen.io.vasp.inputs")
Kpoints = inputs.Kpoints


def bits(values):
    """The bit patterns of values as float64, for comparing doubles bit for bit."""
    return np.asarray(values, dtype=np.float64).view(np.uint64).tolist()


def spell(label, greek):
    """A label with its Greek letter spelled as given (its index kept: Σ1 as S1)."""
    letters = label.rstrip("0123456789")
    return greek.get(letters, letters) + label[len(letters):]


def ase_label(label):
    return spell(label, {"Γ": "G", "Σ": "S"})  # ASE's own tables write Σ1 of BCT2 as S1


def band_paths():
    """Every variant from parameters drawn in its domain, in a disguised cell; a plane
    lattice; a path of one's own through a point of one's own; and a sparse sampling."""
    rng = np.random.default_rng(28)
    cases = {}
    for variant in lattices.VARIANTS:
        cell = (lattices.sample_tri(variant, rng) if variant.startswith("TRI")
                else lattices.standard(variant, lattices.sample(variant, rng)))
        cell = lattices.disguise(cell, rng)[0]
        cases[variant] = vorzi.bandpath(vorzi.classify(cell))
    hexagonal = np.array([[3.1, 0, 0], [-1.55, 3.1 * np.sqrt(3) / 2, 0], [0, 0, 18.0]])
    cases["layer-HEX"] = vorzi.bandpath(vorzi.classify(hexagonal, pbc=(True, True, False)))
    bct2 = vorzi.classify(np.array([[-2.0, 2, 5], [2, -2, 5], [2, 2, -5]]))
    cases["own-path"] = vorzi.bandpath(bct2, path="Γ-Σ1-Mid|X-Γ-Z", points={"Mid": (0.25, 0.25, 0.5)}, density=15)
    cases["npoints"] = vorzi.bandpath(vorzi.classify(np.diag([3.0, 3.0, 4.0])), npoints=40)
    return cases


CASES = band_paths()


@pytest.mark.parametrize("bp", CASES.values(), ids=CASES.keys())
def test_ase_band_path_agrees_with_ours(bp):
    path = bp.to_ase()
    assert isinstance(path, ase_kpoints.BandPath)
    assert bits(path.cell.array) == bits(bp.cell)
    assert bits(path.kpts) == bits(bp.kpts)
    assert list(path.special_points) == [ase_label(label) for label in bp.special_points]
    for label, point in bp.special_points.items():
        assert bits(path.special_points[ase_label(label)]) == bits(point)
    assert ase_kpoints.parse_path_string(path.path) == [[ase_label(l) for l in s] for s in bp.path]
    # ASE's own distance axis: the same Cartesian lengths, 2 pi included; its ticks are
    # the vertices, the two ends of a jump two ticks at one place where ours is one "X|Y"
    x, ticks, labels = path.get_linear_kpoint_axis()
    np.testing.assert_allclose(x, bp.x, rtol=1e-12, atol=1e-12)
    ours = [(tick, label) for tick, joined in zip(bp.ticks, bp.tick_labels) for label in joined.split("|")]
    np.testing.assert_allclose(ticks, [tick for tick, _ in ours], rtol=1e-12, atol=1e-12)
    # ASE names a vertex by the first of its points there: where two labelled points are
    # one place (T and X1 of ORCF3), the place is what must agree
    for label, (_, mine) in zip(labels, ours, strict=True):
        np.testing.assert_allclose(path.special_points[label], bp.special_points[mine], rtol=0, atol=1e-6)


@pytest.mark.parametrize("bp", CASES.values(), ids=CASES.keys())
def test_pymatgen_line_mode_kpoints_agree_with_ours(bp):
    kpoints = bp.to_pymatgen()
    assert kpoints.style == Kpoints.supported_modes.Line_mode
    assert kpoints.coord_type == "Reciprocal"
    # each line of the path as the pair of its ends, labelled as vasp() labels them
    ends = [label for segment in bp.path for v in range(len(segment) - 1) for label in segment[v:v + 2]]
    assert kpoints.labels == [spell(label, {"Γ": "\\Gamma", "Σ": "\\Sigma"}) for label in ends]
    assert bits(np.array(kpoints.kpts)) == bits(np.array([bp.special_points[label] for label in ends]))
    # through its own text: written by str(), read back by Kpoints.from_str, and the same
    # KPOINTS as vasp() writes
    back, ours = Kpoints.from_str(str(kpoints)), Kpoints.from_str(bp.vasp())
    for read in back, ours:
        assert read.style == Kpoints.supported_modes.Line_mode
        assert read.labels == kpoints.labels
        assert read.num_kpts == kpoints.num_kpts
        np.testing.assert_allclose(read.kpts, kpoints.kpts, rtol=0, atol=1e-12)
    assert back.comment == ours.comment


@pytest.mark.parametrize("method, module, extra", [("to_ase", "ase.dft.kpoints", "io"),
                                                   ("to_pymatgen", "pymatgen.io.vasp.inputs", "pymatgen")])
def test_without_the_peer_the_error_names_the_extra(method, module, extra, monkeypatch):
    monkeypatch.setitem(sys.modules, module, None)  # import fails as if not installed
    with pytest.raises(ImportError, match=rf'pip install "vorzi\[{extra}\]"') as raised:
        getattr(CASES["FCC"], method)()
    assert isinstance(raised.value.__cause__, ImportError)


@pytest.mark.parametrize("points, path, message", [
    ({"ab": (0.1, 0.2, 0.3)}, "Γ-X-ab", "'ab' as one label"),     # ASE would join it to X: "Xab"
    ({"AB": (0.1, 0.2, 0.3)}, "Γ-AB", "'AB' as one label"),       # ASE would split it: A, B
    ({"S": (0.1, 0.2, 0.3)}, "Γ-S", "'Σ' and 'S' are both 'S'"),  # ASE spells Σ as S
])
def test_ase_refuses_labels_it_would_misread(points, path, message):
    bct2 = vorzi.classify(np.array([[-2.0, 2, 5], [2, -2, 5], [2, 2, -5]]))
    with pytest.raises(ValueError, match=message):
        vorzi.bandpath(bct2, points=points, path=path).to_ase()
