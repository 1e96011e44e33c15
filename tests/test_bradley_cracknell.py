"""convention="bc": the Bradley-Cracknell zones through classify. Geometry is the oracle:
every point but Γ lies in or on the zone of the crystal, in the caller's cell, over the
whole parameter space of each Bravais lattice and over a crystal of every space group
(disguised, in supercells); one crystal in two cells gets points related by one of its
operations (or time reversal). sumo's table, where installed, agrees wherever its points lie
in the zone; where they do not, the test says so.
"""

import itertools
import pickle
import warnings

import numpy as np
import pytest

import lattices as L
import vorzi

moyopy = pytest.importorskip("moyopy")
crystal = pytest.importorskip("ase.spacegroup").crystal

_R = np.arange(-3, 4)
_N = np.array(list(itertools.product(_R, _R, _R)), float)


def outside(points, primitive, tol=1e-9):
    """The points (fractions of primitive's reciprocal basis) nearer to another reciprocal
    lattice point than to 0. The search runs over a Minkowski-short basis of the lattice."""
    rec = np.linalg.inv(primitive).T
    g = _N @ L.reduced_basis(rec)
    k = points @ rec
    d0 = (k * k).sum(1)
    d = ((k[:, None, :] - g[None]) ** 2).sum(2).min(1)
    return d < d0 - tol * (1 + d0)


def in_zone_of_crystal(c, tol=1e-9):
    """c's points (fractions of the caller's cell's reciprocal basis) carried to fractions of
    the crystal's primitive cell, and none outside its zone."""
    points = c.points @ np.linalg.inv(c.cell).T @ c.primitive.T
    return not outside(points, c.primitive, tol).any()


# One crystal per type: (space group, cell parameters of the standard setting, type). The
# search orders the axes a symmetry interchanges, shortest first: the types that tell those
# axes apart come from groups that do not (Cmcm, Amm2, Fmm2, Imm2, Ima2), and oF4 (b the
# shortest of interchangeable a and b) is never the search's standard cell.
TYPES = [
    (2, (3, 4, 5, 80, 85, 95), "aP"), (10, (3, 4, 5, 90, 100, 90), "mP"), (12, (5, 4, 3, 90, 120, 90), "mC"),
    (47, (3, 4, 5, 90, 90, 90), "oP"), (63, (5, 4, 3, 90, 90, 90), "oC1"), (63, (3, 4, 5, 90, 90, 90), "oC2"),
    (38, (3, 5, 4, 90, 90, 90), "oC1"), (38, (3, 4, 5, 90, 90, 90), "oC2"),
    (69, (4, 5, 6, 90, 90, 90), "oF1"), (42, (4, 5, 2, 90, 90, 90), "oF2"), (69, (2, 4, 5, 90, 90, 90), "oF3"),
    (46, (5, 4, 3, 90, 90, 90), "oI1"), (44, (3, 5, 4, 90, 90, 90), "oI2"),
    (71, (3, 4, 5, 90, 90, 90), "oI3"), (123, (3, 3, 5, 90, 90, 90), "tP"), (139, (4, 4, 3, 90, 90, 90), "tI1"),
    (139, (3, 3, 5, 90, 90, 90), "tI2"), (166, (4, 4, 12, 90, 90, 120), "hR1"), (166, (4, 4, 3, 90, 90, 120), "hR2"),
    (191, (3, 3, 5, 90, 90, 120), "hP"), (221, (4, 4, 4, 90, 90, 90), "cP"), (225, (4, 4, 4, 90, 90, 90), "cF"),
    (229, (4, 4, 4, 90, 90, 90), "cI"),
]


def type_crystal(number, p):
    # two sites: one orbit alone of a polar group has an inversion
    atoms = crystal(["Li", "Be"], [(0.13, 0.27, 0.41), (0.31, 0.07, 0.19)], spacegroup=number, cellpar=p,
                    primitive_cell=True)
    return atoms.cell[:], atoms.get_scaled_positions(), atoms.numbers


def test_every_type_is_reached_and_its_record_travels():
    codes = {}
    for number, p, variant in TYPES:
        c = vorzi.classify(*type_crystal(number, p), convention="bc")
        assert (c.variant, c.spacegroup, c.convention) == (variant, number, "bc"), (number, p)
        assert c.bravais == variant.rstrip("12345") and c.labels[0] == "Γ"
        assert {x for segment in c.path for x in segment} <= set(c.labels)
        assert in_zone_of_crystal(c)
        # the state re-applies the rule to the parameters: every setting the rule makes is one it keeps
        assert pickle.loads(pickle.dumps(c)) == c, variant
        b = vorzi.bandpath(c, npoints=20)
        assert pickle.loads(pickle.dumps(b)) == b, variant
        codes[variant] = c.code
    assert sorted(codes.values()) == [c for c in range(300, 322) if c != 309]
    state = c.__getstate__()
    with pytest.raises(ValueError):
        vorzi.Classification.__new__(vorzi.Classification).__setstate__(dict(state, code=300))


# Crystals on a boundary of the conditions, a metric their group allows but does not force
# (a rhombohedral cell with alpha = 90 degrees, tI with c = a, oC with a = b, oI with two
# longest axes, oF with 1/c² = 1/a² + 1/b², monoclinic cells with beta = 90 and with a = c),
# and the parameter that crosses it.
BOUNDARIES = [
    (146, (4, 4, 4 * 1.5 ** 0.5, 90, 90, 120), 2), (79, (4, 4, 4, 90, 90, 90), 2), (63, (4, 4, 3, 90, 90, 90), 0),
    (46, (5, 5, 3, 90, 90, 90), 0), (46, (5, 3, 5, 90, 90, 90), 2), (42, (3, 4, 2.4, 90, 90, 90), 2),
    (3, (3, 5, 4, 90, 90, 90), 4), (3, (4, 5, 4, 90, 100, 90), 0), (5, (5, 4, 3, 90, 90, 90), 4),
]


@pytest.mark.parametrize("number, p, i", BOUNDARIES)
def test_a_cell_within_rounding_of_a_boundary_takes_one_type(number, p, i):
    records = []
    for nudge in (-1e-12, 0, 1e-12):
        q = list(p)
        q[i] *= 1 + nudge
        crystal_q = type_crystal(number, q)
        c = vorzi.classify(*crystal_q, convention="bc")
        assert c.spacegroup == number
        assert in_zone_of_crystal(c, tol=1e-6)
        assert pickle.loads(pickle.dumps(c)) == c
        records.append(c)
    rotations = rotations_of(*crystal_q)
    for c in records[:2]:
        assert (c.variant, c.labels) == (records[2].variant, records[2].labels)
        assert related(c.points, records[2].points, rotations)


BRAVAIS = ["aP", "mP", "mC", "oP", "oC", "oF", "oI", "tP", "tI", "hP", "hR", "cP", "cF", "cI"]


@pytest.mark.parametrize("bravais", BRAVAIS)
def test_every_point_of_a_lattice_lies_in_or_on_the_zone_over_the_parameter_space(bravais):
    rng = np.random.default_rng(list(map(ord, bravais)))
    hits = 0
    for _ in range(150):
        cell, _, _ = L.disguise(L.draw(bravais, rng), rng)
        c = vorzi.classify(cell, convention="bc")
        # a draw may fall within tol of a lattice of higher symmetry: the default's lattice decides
        assert c.bravais == vorzi.classify(cell).bravais, cell
        if c.bravais == bravais:
            assert in_zone_of_crystal(c), (c.variant, cell)
            assert pickle.loads(pickle.dumps(c)) == c, (c.variant, cell)  # the rule keeps its own cell
            hits += 1
    assert hits >= 120


def random_crystal(number, rng):
    from test_crystal import random_crystal as make

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return make(number, rng)


def supercell(cell, positions, numbers, m):
    """The crystal in the cell m @ cell (m integer, |det m| >= 1), its atoms repeated: one
    shift from [0, det)^3 per coset of the supercell's lattice."""
    det = round(np.linalg.det(m))
    adj = np.round(det * np.linalg.inv(m)).astype(int)
    cosets = {}
    for n in itertools.product(range(abs(det)), repeat=3):
        cosets.setdefault(tuple((np.array(n) @ adj) % det), n)
    shifts = np.array(list(cosets.values()), float)
    assert len(shifts) == abs(det)
    x = ((positions[:, None, :] + shifts[None]) @ np.linalg.inv(m)) % 1.0
    return m @ cell, x.reshape(-1, 3), np.repeat(numbers, len(shifts))


def rotations_of(cell, positions, numbers):
    d = moyopy.MoyoDataset(moyopy.Cell(cell.tolist(), positions.tolist(), [int(n) for n in numbers]), symprec=1e-5)
    return np.array(d.operations.rotations)


def related(x1, x2, rotations, tol=1e-6):
    """Whether one rotation of the crystal (fractions of the cell), with or without time
    reversal, carries every point of x1 onto the point of x2 with its label, up to a
    reciprocal lattice vector."""
    for w in rotations:
        for sign in (1, -1):
            d = x2 - sign * x1 @ w
            if np.abs(d - np.round(d)).max() < tol:
                return True
    return False


DOUBLE = np.array([[1, 1, 0], [0, 1, 0], [0, 0, 2]])


@pytest.mark.parametrize("number", range(1, 231))
def test_a_crystal_of_every_space_group_has_its_points_in_or_on_the_zone(number):
    rng = np.random.default_rng(number)
    cell, positions, numbers = random_crystal(number, rng)
    if number % 3 == 0:  # a supercell of the disguised primitive cell
        cell, positions, numbers = supercell(cell, positions, numbers, DOUBLE)
    c = vorzi.classify(cell, positions, numbers, convention="bc")
    t = np.asarray(c.transformation)
    assert np.allclose(t @ c.primitive, cell, atol=1e-6)  # the caller's cell over the crystal's primitive one
    assert in_zone_of_crystal(c, tol=1e-6), (c.variant, c.labels)
    assert pickle.loads(pickle.dumps(c)) == c


@pytest.mark.parametrize("number", [2, 10, 12, 14, 38, 62, 65, 69, 71, 123, 139, 166, 186, 221, 225, 229])
def test_the_same_crystal_in_two_cells_has_related_points(number):
    rng = np.random.default_rng([number, 7])
    cell, positions, numbers = random_crystal(number, rng)
    m = L.random_unimodular(rng) @ (DOUBLE if number % 2 else np.eye(3, dtype=int))
    cell2, positions2, numbers2 = supercell(cell, positions, numbers, m)
    cell2 = cell2 @ L.random_rotation(rng, proper=True).T
    c1 = vorzi.classify(cell, positions, numbers, convention="bc")
    c2 = vorzi.classify(cell2, positions2, numbers2, convention="bc")
    assert (c1.variant, c1.labels, c1.path) == (c2.variant, c2.labels, c2.path)
    # x2 is in fractions of cell2's reciprocal basis: k . a2_j = (m k . a1)_j
    assert related(c1.points, c2.points @ np.linalg.inv(m).T, rotations_of(cell, positions, numbers))


def test_bandpath_and_the_command(tmp_path, capfd):
    import vorzi_kpath

    cell, positions, numbers = type_crystal(12, (5, 4, 3, 90, 120, 90))
    c = vorzi.classify(cell, positions, numbers, convention="bc")
    b = vorzi.bandpath(c, path="GAMMA-Y|M-A", npoints=40)
    assert b.path == [["Γ", "Y"], ["M", "A"]]
    assert b.vasp().isascii()
    lines = [" ".join(map(str, r)) for r in cell.tolist()]
    sites = "\n".join(" ".join(map(str, p)) for p in positions.tolist())
    poscar = tmp_path / "POSCAR"
    poscar.write_text(f"mC\n1.0\n" + "\n".join(lines) + f"\nLi\n{len(positions)}\nDirect\n{sites}\n")
    assert vorzi_kpath.main([str(poscar), "--convention", "bc"]) == 0
    assert "mC" in capfd.readouterr().out
    assert vorzi_kpath.main([str(poscar), "--convention", "bc", "--path", "G-X"]) != 0
    err = capfd.readouterr().err
    assert len(err.strip().splitlines()) == 1 and "Traceback" not in err


SUMO_LABELS = {"\\Gamma": "Γ", "A0": "A₀", "E0": "E₀"}


@pytest.mark.parametrize("number, p, variant", TYPES, ids=[f"{v}-{n}" for n, _, v in TYPES])
def test_agrees_with_sumo_where_its_points_lie_in_the_zone(number, p, variant):
    sumo = pytest.importorskip("sumo.symmetry")
    structure = pytest.importorskip("pymatgen.core").Structure
    cell, positions, numbers = type_crystal(number, p)
    c = vorzi.classify(cell, positions, numbers, convention="bc")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        peer = sumo.BradCrackKpath(structure(cell, numbers, positions), symprec=1e-5)
    assert [[SUMO_LABELS.get(x, x) for x in s] for s in peer.path] == c.path
    assert {SUMO_LABELS.get(x, x) for x in peer.kpoints} == set(c.labels)
    if variant == "aP":  # sumo's triclinic cell is a reduction of its own, not the standard one
        return
    # sumo's primitive cell carried into the input cell through its conventional cell, which
    # is the standard one (moyo's, as rows in fractions of the input cell).
    d = moyopy.MoyoDataset(moyopy.Cell(cell.tolist(), positions.tolist(), [int(n) for n in numbers]), symprec=1e-5)
    std, rows = np.array(d.std_cell.basis), np.array(d.std_linear).T
    assert np.allclose(peer.conv.lattice.abc, np.linalg.norm(std, axis=1))
    m = peer.prim.lattice.matrix @ np.linalg.inv(peer.conv.lattice.matrix)
    x = np.array([peer.kpoints[next(k for k in peer.kpoints if SUMO_LABELS.get(k, k) == label)] for label in c.labels])
    theirs = x @ np.linalg.inv(m @ rows).T
    inside = ~outside(x, m @ std)
    assert related(c.points[inside], theirs[inside], np.array(d.operations.rotations)), variant
    # Where sumo's point lies outside its zone, geometry decides: it is not the book's
    # point of the zone, and ours is in or on it (the property tests above).
    assert inside.all() == (f"{variant}-{number}" not in DEPARTURES), [lab for lab, i in zip(c.labels, inside) if not i]


# The crystals of TYPES whose points in sumo's answer fall outside the zone: its reduction
# of monoclinic cells differs (A₀, E₀; Y, L, M), its A-centred cell keeps the points of a C
# cell in the A cell's axes (Y, T), its body-centred X of "a longest" and "b longest" are each
# other's, it picks another type of face-centred cell where one reciprocal axis dominates and
# the Z of the elongated rhombohedral cells for a flattened one, and its thirds, written to
# three digits, put the hexagonal K and H just outside.
DEPARTURES = {"mP-10", "mC-12", "oC1-38", "oI1-46", "oI2-44", "oF3-69", "hR2-166", "hP-191"}
