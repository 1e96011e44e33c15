"""The convention of Hinuma, Pizzi, Kumagai, Oba and Tanaka (convention="hpkot").

Geometry is the reference: every special point but Γ lies in or on the zone, over the whole
parameter space of each lattice and in random crystals of every space group, disguised;
two cells of one crystal give points related by one operation of the crystal (or that
times -1). seekpath's get_path serves as a second reader of the paper: its extended
Bravais lattice, labels, path and points agree with ours up to an operation of the
crystal, and where its cell is another standard setting of the crystal (a rotation of the
lattice that maps the crystal's point group onto itself), geometry decides: both are the
paper's cells, and ours is the one every cell of the crystal gives.
"""

import warnings

import numpy as np
import pytest

import lattices as L
import vorzi
from test_crystal_setting import disguise, relating_operation

spglib = pytest.importorskip("spglib")
seekpath = pytest.importorskip("seekpath")
crystal = pytest.importorskip("ase.spacegroup").crystal

TYPES = ("cP1 cP2 cF1 cF2 cI1 tP1 tI1 tI2 oP1 oF1 oF2 oF3 oI1 oI2 oI3 oC1 oC2 oA1 oA2 "
         "hP1 hP2 hR1 hR2 mP1 mC1 mC2 mC3 aP2 aP3").split()


def symmetry(cell, positions, numbers):
    with warnings.catch_warnings():  # spglib 2.5+ warns about its error-handling default
        warnings.simplefilter("ignore", DeprecationWarning)
        return spglib.get_symmetry_dataset((cell, positions, numbers), symprec=1e-5)


def cartesian_group(cell, positions, numbers):
    """The point group as Cartesian matrices acting on rows (k -> k @ m)."""
    m = [np.linalg.inv(cell) @ w.T @ cell for w in symmetry(cell, positions, numbers).rotations]
    return np.unique(np.round(np.array(m), 12), axis=0)


def cartesian(c, points=None):
    return (c.points if points is None else points) @ (2 * np.pi * np.linalg.inv(c.cell).T)


def assert_in_zone(c, what):
    g = L.lattice_vectors(2 * np.pi * np.linalg.inv(c.primitive).T)
    scale = np.linalg.norm(g, axis=1).min()
    for label, k in zip(c.labels, cartesian(c)):
        assert L.surface_gap(k, g) <= 1e-9 * scale, f"{what}: {label} lies outside the zone"


def cellpar(number, rng):
    a, b, c = rng.uniform(3, 8, 3)
    if number <= 2:
        return [a, b, c, *rng.uniform(70, 110, 3)]
    if number <= 15:
        return [a, b, c, 90, rng.uniform(95, 125), 90]
    if number <= 74:
        return [a, b, c, 90, 90, 90]
    if number <= 194:
        return [a, a, c, 90, 90, 90 if number <= 142 else 120]
    return [a, a, a, 90, 90, 90]


def random_crystal(number, rng):
    """1-2 general sites of distinct species in space group number, its primitive cell."""
    while True:
        sites = int(rng.integers(1, 3))
        atoms = crystal(["O", "S"][:sites], rng.uniform(0, 1, (sites, 3)), spacegroup=number,
                        cellpar=cellpar(number, rng), primitive_cell=True, onduplicates="keep")
        cell, positions, numbers = atoms.cell[:], atoms.get_scaled_positions(), atoms.numbers
        if symmetry(cell, positions, numbers).number == number:
            return cell, positions, numbers


def ascii_name(label):
    for greek, name in (("Γ", "GAMMA"), ("Σ", "SIGMA"), ("Δ", "DELTA"), ("Λ", "LAMBDA")):
        label = label.replace(greek, name)
    for i, sub in enumerate("₀₁₂₃₄₅₆₇₈₉"):
        label = label.replace(sub, f"_{i}")
    return label.replace("′", "'")


def holohedry(cell):
    """The lattice's rotations as Cartesian matrices on rows, from a one-atom crystal."""
    return cartesian_group(cell, [[0, 0, 0]], [1])


@pytest.mark.parametrize("variant", L.VARIANTS)
def test_points_in_zone_over_each_lattice(variant):
    rng = np.random.default_rng(L.CODE[variant])
    for _ in range(6):
        cell = L.disguise(L.draw(L.bravais(variant), rng), rng)[0]
        c = vorzi.classify(cell, convention="hpkot")
        assert c.bravais == L.bravais(variant) and c.variant in TYPES
        assert_in_zone(c, f"{c.variant} of {variant}")


def seekpath_agrees(c, result, group):
    """Whether seekpath's answer is ours up to one operation of group (Cartesian, on rows)
    and -1, and a reciprocal lattice vector of our primitive cell."""
    if result["bravais_lattice_extended"] != c.variant:
        return False
    lines = [(ascii_name(a), ascii_name(b)) for segment in c.path for a, b in zip(segment, segment[1:])]
    if lines != [tuple(line) for line in result["path"]]:
        return False
    rotation = np.array(result["rotation_matrix"])
    reciprocal = np.array(result["reciprocal_primitive_lattice"])
    theirs = np.array([np.array(result["point_coords"][ascii_name(label)]) @ reciprocal @ rotation for label in c.labels])
    return relating_operation(group, c.primitive, cartesian(c), theirs) is not None


@pytest.mark.parametrize("time_reversal", [True, False])
def test_agrees_with_seekpath_over_every_space_group(time_reversal):
    rng = np.random.default_rng(27 + time_reversal)
    settings = 0
    for number in range(1, 231):
        cell, positions, numbers = random_crystal(number, rng)
        c = vorzi.classify(cell, positions, numbers, convention="hpkot", time_reversal=time_reversal)
        assert c.spacegroup == number
        assert_in_zone(c, f"group {number}")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            result = seekpath.get_path((cell, positions, numbers), with_time_reversal=time_reversal)
        group = cartesian_group(cell, positions, numbers)
        # the crystal disguised: the same type and path, points related by its operations
        big, pos, num, _, q = disguise(cell, positions, numbers, None, rng)
        d = vorzi.classify(big, pos, num, convention="hpkot", time_reversal=time_reversal)
        assert (d.variant, d.labels, d.path) == (c.variant, c.labels, c.path), f"group {number}, disguised"
        assert relating_operation(group, cell, cartesian(c), cartesian(d) @ q) is not None, f"group {number}, disguised"
        assert_in_zone(d, f"group {number}, disguised")
        if seekpath_agrees(c, result, group):
            continue
        assert result["bravais_lattice_extended"] == c.variant, f"group {number}"
        # Another standard setting: a rotation of the lattice that maps the crystal's
        # point group onto itself carries seekpath's points onto ours.
        found = False
        for h in holohedry(c.primitive):
            if not all(any(np.allclose(h.T @ g @ h, x, atol=1e-9) for x in group) for g in group):
                continue
            rotation = np.array(result["rotation_matrix"])
            reciprocal = np.array(result["reciprocal_primitive_lattice"])
            theirs = np.array([np.array(result["point_coords"][ascii_name(l)]) @ reciprocal @ rotation for l in c.labels])
            if relating_operation(group, c.primitive, cartesian(c) @ h, theirs) is not None:
                found = True
                break
        assert found, f"group {number}: seekpath's points are no standard setting of ours"
        settings += 1
    assert settings < 40  # most groups have one standard setting up to their own operations


@pytest.mark.parametrize("number", [1, 2, 5, 9, 15, 38, 43, 61, 68, 73, 80, 88, 146, 148, 162, 174, 195, 203, 205, 206])
def test_cells_of_one_crystal_give_related_points(number):
    rng = np.random.default_rng(100 + number)
    cell, positions, numbers = random_crystal(number, rng)
    group = cartesian_group(cell, positions, numbers)
    reference = vorzi.classify(cell, positions, numbers, convention="hpkot", time_reversal=False)
    for _ in range(3):
        big, pos, num, _, q = disguise(cell, positions, numbers, None, rng)
        c = vorzi.classify(big, pos, num, convention="hpkot", time_reversal=False)
        assert (c.variant, c.labels, c.path) == (reference.variant, reference.labels, reference.path)
        assert relating_operation(group, cell, cartesian(reference), cartesian(c) @ q) is not None, \
            f"group {number}: no operation of the crystal relates the points"
        assert_in_zone(c, f"group {number}, disguised")
    for g in group:  # the basis turned by one of the crystal's own rotations
        w = np.round(cell @ g @ np.linalg.inv(cell)).astype(int)
        c = vorzi.classify(w @ cell, positions @ np.linalg.inv(w), numbers, convention="hpkot", time_reversal=False)
        assert relating_operation(group, cell, cartesian(reference), cartesian(c)) is not None


def test_every_type_is_reached():
    rng = np.random.default_rng(5)
    seen = set()
    for variant in L.VARIANTS:
        for _ in range(8):
            seen.add(vorzi.classify(L.draw(L.bravais(variant), rng), convention="hpkot").variant)
    for number in (38, 40, 195, 196, 147, 2, 42, 43, 36, 63, 44, 46):
        for _ in range(12):  # the types a space group picks, over their cells' parameters
            c = vorzi.classify(*random_crystal(number, rng), convention="hpkot")
            assert_in_zone(c, f"{c.variant} of group {number}")
            seen.add(c.variant)
    assert seen == set(TYPES)


def test_codes_name_the_types_and_rows_are_none():
    rng = np.random.default_rng(9)
    for variant in L.VARIANTS:
        c = vorzi.classify(L.draw(L.bravais(variant), rng), convention="hpkot")
        assert c.code == 200 + TYPES.index(c.variant) and c.row is None
        assert [name for name, _ in c.parameters.items()] == ["a", "b", "c", "alpha", "beta", "gamma"]
        # the primitive cell is the caller's lattice, the rotation the frame's
        assert np.allclose(c.transformation @ c.primitive, c.cell)
