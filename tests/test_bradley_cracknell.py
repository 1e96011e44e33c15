"""The Bradley-Cracknell convention: the rule that picks one of the book's 22 zones, and its
points. Geometry is the oracle: every point but Γ lies in or on the zone, over the whole
parameter space of each type and over a crystal of every space group; one crystal in two
cells gets points related by one of its operations (or time reversal). sumo's table, where
installed, agrees wherever its points lie in the zone; where they do not, the test says so.
"""

import itertools
import warnings

import numpy as np
import pytest

import lattices as L
import vorzi

moyopy = pytest.importorskip("moyopy")
crystal = pytest.importorskip("ase.spacegroup").crystal


def rule(conventional, number):
    code, variant, bravais, to_primitive, labels, points, path = vorzi._bradley_cracknell(
        np.asarray(conventional, float), number)
    return variant, to_primitive, labels, points, path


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


def cell_of(a, b, c, alpha, beta, gamma):
    al, be, ga = np.radians([alpha, beta, gamma])
    cx = c * np.cos(be)
    cy = c * (np.cos(al) - np.cos(be) * np.cos(ga)) / np.sin(ga)
    return np.array([[a, 0, 0], [b * np.cos(ga), b * np.sin(ga), 0], [cx, cy, np.sqrt(c * c - cx * cx - cy * cy)]])


# One standardized conventional cell per type: (space group, cell parameters, type).
TYPES = [
    (2, (3, 4, 5, 80, 85, 95), "aP"), (10, (3, 4, 5, 90, 100, 90), "mP"), (12, (5, 4, 3, 90, 120, 90), "mC"),
    (47, (3, 4, 5, 90, 90, 90), "oP"), (65, (5, 4, 3, 90, 90, 90), "oC1"), (65, (3, 4, 5, 90, 90, 90), "oC2"),
    (38, (3, 5, 4, 90, 90, 90), "oC1"), (38, (3, 4, 5, 90, 90, 90), "oC2"),
    (69, (4, 5, 6, 90, 90, 90), "oF1"), (69, (5, 4, 2, 90, 90, 90), "oF2"), (69, (2, 4, 5, 90, 90, 90), "oF3"),
    (69, (4, 2, 5, 90, 90, 90), "oF4"), (71, (5, 4, 3, 90, 90, 90), "oI1"), (71, (3, 5, 4, 90, 90, 90), "oI2"),
    (71, (3, 4, 5, 90, 90, 90), "oI3"), (123, (3, 3, 5, 90, 90, 90), "tP"), (139, (4, 4, 3, 90, 90, 90), "tI1"),
    (139, (3, 3, 5, 90, 90, 90), "tI2"), (166, (4, 4, 12, 90, 90, 120), "hR1"), (166, (4, 4, 3, 90, 90, 120), "hR2"),
    (191, (3, 3, 5, 90, 90, 120), "hP"), (221, (4, 4, 4, 90, 90, 90), "cP"), (225, (4, 4, 4, 90, 90, 90), "cF"),
    (229, (4, 4, 4, 90, 90, 90), "cI"),
]


def test_every_type_is_reached_and_codes_are_300_plus_row():
    codes = {}
    for number, p, variant in TYPES:
        code, got, bravais, *_ = vorzi._bradley_cracknell(cell_of(*p), number)
        assert got == variant, (number, p)
        assert bravais == variant.rstrip("12345")
        codes[variant] = code
    assert sorted(codes.values()) == list(range(300, 322))


def sample(system, rng):
    """A conventional cell of the system with parameters drawn over its whole space."""
    a, b, c = np.exp(rng.uniform(np.log(1), np.log(10), 3))
    if system == "cubic":
        return cell_of(a, a, a, 90, 90, 90)
    if system == "tetragonal":
        return cell_of(a, a, c, 90, 90, 90)
    if system == "hexagonal":
        return cell_of(a, a, c, 90, 90, 120)
    if system == "orthorhombic":
        return cell_of(a, b, c, 90, 90, 90)
    if system == "monoclinic":
        return cell_of(a, b, c, 90, rng.uniform(60, 150), 90)
    while True:
        angles = rng.uniform(30, 150, 3)
        with np.errstate(invalid="ignore"):
            cell = cell_of(a, b, c, *angles)
        if np.isfinite(cell).all() and abs(np.linalg.det(cell)) > 0.05 * a * b * c:
            return cell


GROUPS = {"triclinic": [2], "monoclinic": [10, 12], "orthorhombic": [47, 65, 38, 69, 71],
          "tetragonal": [123, 139], "hexagonal": [166, 191], "cubic": [221, 225, 229]}


@pytest.mark.parametrize("system", GROUPS)
def test_every_point_lies_in_or_on_the_zone_over_the_parameter_space(system):
    rng = np.random.default_rng(len(system))
    for _ in range(150):
        cell = sample(system, rng)
        for number in GROUPS[system]:
            variant, t, labels, points, path = rule(cell, number)
            primitive = t @ cell
            assert not outside(points, primitive).any(), (variant, cell)
            assert {x for segment in path for x in segment} <= set(labels)


def standard(cell, positions, numbers, symprec=1e-5):
    """moyo's standardized conventional cell, its rows in fractions of the input cell, and
    the crystal's rotations in the input cell's fractions."""
    d = moyopy.MoyoDataset(moyopy.Cell(cell.tolist(), positions.tolist(), [int(n) for n in numbers]),
                           symprec=symprec)
    std = np.array(d.std_cell.basis)
    return d.number, std, np.array(d.std_linear).T, np.array(d.operations.rotations)


def in_input_cell(cell, positions, numbers):
    """The rule's labels and points carried into fractions of the input cell's reciprocal
    basis, and the crystal's rotations."""
    number, std, rows, rotations = standard(cell, positions, numbers)
    variant, t, labels, points, path = rule(std, number)
    prim = t @ rows  # primitive rows in fractions of the input cell
    return number, variant, labels, points @ np.linalg.inv(prim).T, rotations, prim


def random_crystal(number, rng):
    from test_crystal import random_crystal as make

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return make(number, rng)


@pytest.mark.parametrize("number", range(1, 231))
def test_a_crystal_of_every_space_group_has_its_points_in_or_on_the_zone(number):
    rng = np.random.default_rng(number)
    cell, positions, numbers = random_crystal(number, rng)
    got, variant, labels, points, rotations, primitive = in_input_cell(cell, positions, numbers)
    assert np.allclose(primitive, np.round(primitive), atol=1e-9)  # a primitive cell of the crystal
    assert np.isclose(abs(np.linalg.det(primitive)), 1)
    assert not outside(points, cell, tol=1e-6).any(), (variant, labels)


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


@pytest.mark.parametrize("number", [2, 10, 12, 14, 38, 62, 65, 69, 71, 123, 139, 166, 186, 221, 225, 229])
def test_the_same_crystal_in_two_cells_has_related_points(number):
    rng = np.random.default_rng([number, 7])
    cell, positions, numbers = random_crystal(number, rng)
    m = L.random_unimodular(rng)
    cell2 = m @ cell @ L.random_rotation(rng, proper=True).T
    positions2 = (positions @ np.linalg.inv(m)) % 1.0
    _, v1, labels1, x1, rotations, _ = in_input_cell(cell, positions, numbers)
    _, v2, labels2, x2, _, _ = in_input_cell(cell2, positions2, numbers)
    assert (v1, labels1) == (v2, labels2)
    # x2 is in fractions of cell2's reciprocal basis: k . a2_j = (m k . a1)_j
    assert related(x1, x2 @ np.linalg.inv(m).T, rotations)


def test_a_cell_of_another_lattice_is_refused():
    with pytest.raises(ValueError, match="not one of the lattice"):
        rule(cell_of(3, 4, 5, 90, 90, 90), 221)
    with pytest.raises(ValueError, match="1 to 230"):
        rule(np.eye(3), 231)


SUMO_LABELS = {"\\Gamma": "Γ", "A0": "A₀", "E0": "A₀".replace("A", "E")}


@pytest.mark.parametrize("number, p, variant", TYPES, ids=[f"{v}-{n}" for n, _, v in TYPES])
def test_agrees_with_sumo_where_its_points_lie_in_the_zone(number, p, variant):
    sumo = pytest.importorskip("sumo.symmetry")
    structure = pytest.importorskip("pymatgen.core").Structure
    atoms = crystal(["Li"], [(0.13, 0.27, 0.41)], spacegroup=number, cellpar=p, primitive_cell=True)
    cell, positions, numbers = atoms.cell[:], atoms.get_scaled_positions(), atoms.numbers
    got, v, labels, f, w, prim = in_input_cell(cell, positions, numbers)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        peer = sumo.BradCrackKpath(structure(cell, numbers, positions), symprec=1e-5)
    assert [[SUMO_LABELS.get(x, x) for x in s] for s in peer.path] == rule(standard(cell, positions, numbers)[1], got)[4]
    assert {SUMO_LABELS.get(x, x) for x in peer.kpoints} == set(labels)
    if variant == "aP":  # sumo's triclinic cell is a reduction of its own, not the standard one
        return
    # Both sets of points in fractions of the input cell's reciprocal basis; sumo's primitive
    # cell carried there through its own conventional cell, which is the standard one.
    _, std, rows, _ = standard(cell, positions, numbers)
    m = peer.prim.lattice.matrix @ np.linalg.inv(peer.conv.lattice.matrix)
    assert np.allclose(peer.conv.lattice.abc, np.linalg.norm(std, axis=1))
    theirs_prim = m @ rows
    x = np.array([peer.kpoints[next(k for k in peer.kpoints if SUMO_LABELS.get(k, k) == label)] for label in labels])
    theirs = x @ np.linalg.inv(theirs_prim).T
    inside = ~outside(x, m @ std)
    assert related(f[inside], theirs[inside], w), variant
    # Where sumo's point lies outside its zone, geometry decides: it is not the book's
    # point of the zone, and ours is in or on it (the property tests above).
    assert inside.all() == (variant not in DEPARTURES), [lab for lab, i in zip(labels, inside) if not i]


# The types whose points in sumo's transcription fall outside the zone of these cells
# (sumo's choice of type, or its point, disagrees with the geometry; in hP its thirds,
# written to three digits, put K and H just outside).
DEPARTURES = {"aP", "mP", "mC", "oF2", "oF3", "oF4", "hR2", "hP"}
