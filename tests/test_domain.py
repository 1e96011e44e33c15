"""The stated domain of classify, classify_many and brillouin_zone: tol at most 0.1, the
reduced basis's anisotropy (longest over shortest vector) at most 1e5, its lengths within
1e-15 to 1e15 of the cell's unit. Inside it the results hold (the zone's volume is the
reciprocal cell's); outside it a ValueError names the bound, never a wrong answer."""

import math

import numpy as np
import pytest

import lattices as L
import vorzi

GOOD = L.standard("ORCF", {"a": 1.1, "b": 1.7, "c": 2.9})


def assert_zone_volume(c, rel):
    vertices, faces = vorzi.brillouin_zone(c)
    expected = (2 * math.pi) ** 3 / abs(np.linalg.det(L.reduced_basis(c.primitive)))  # well conditioned
    assert L.zone_volume(vertices, faces) == pytest.approx(expected, rel=rel)


@pytest.mark.parametrize("tol", [0.1, 0.05, 1e-12])
def test_tol_up_to_its_bound_is_accepted(tol):
    assert vorzi.classify(GOOD, tol=tol).tol == tol
    assert vorzi.classify_many(np.array([GOOD]), tol=tol)[0][0] >= 0


@pytest.mark.parametrize("tol", [np.nextafter(0.1, 1), 0.2, 10.0, 1e10])
def test_tol_beyond_its_bound_is_refused(tol):
    with pytest.raises(ValueError, match=r"tol .*at most 0\.1"):
        vorzi.classify(GOOD, tol=tol)
    with pytest.raises(ValueError, match=r"tol .*at most 0\.1"):
        vorzi.classify_many(np.array([GOOD]), tol=tol)


def rod(family, ratio):
    """A lattice of c/a = ratio: the anisotropy of its reduced basis is ratio or 1/ratio
    (for BCT with c > a, c/2a)."""
    if family == "TET":
        return np.diag([1.0, 1.0, ratio])
    if family == "ORC":
        return np.diag([1.0, 1.3, ratio]) if ratio > 1 else np.diag([1.0, 0.77, ratio])
    return L.standard(family, {"a": 1.0, "c": ratio})


ANISOTROPIC = [pytest.param(f, r, v, id=f"{v}-c/a={r:g}") for f, r, v in [
    ("TET", 1e5, "TET"), ("TET", 1e-5, "TET"), ("HEX", 1e5, "HEX"), ("HEX", 1e-5, "HEX"),
    ("BCT", 1e5, "BCT2"), ("BCT", 2e-5, "BCT1"), ("ORC", 7e4, "ORC"), ("ORC", 1e-5, "ORC")]]


@pytest.mark.parametrize("family, ratio, variant", ANISOTROPIC)
def test_anisotropy_up_to_1e5_classifies_and_holds_the_zone_volume(family, ratio, variant):
    cell = rod(family, ratio)
    assert_zone_volume(vorzi.classify(cell), rel=1e-9)  # along the axes
    cell = cell @ L.random_rotation(np.random.default_rng(17), proper=False).T
    c = vorzi.classify(cell)
    assert c.variant == variant
    t = c.transformation
    np.testing.assert_allclose(t @ c.primitive, cell, rtol=0,
                               atol=1e-12 * np.linalg.norm(cell, axis=1).max())
    assert_zone_volume(c, rel=1e-9)


@pytest.mark.parametrize("family, ratio, variant", ANISOTROPIC)
def test_the_zone_volume_at_anisotropy_1e5_holds_in_any_orientation_and_basis(family, ratio, variant):
    """Rotations and mirrors of each rod and disc, and the same behind a change of basis
    (where classify accepts it: a rod's long vector combined with its short ones can be
    too skewed for its domain): the zone's volume holds as it does along the axes."""
    disguised = 0
    for seed in range(12):
        rotated = rod(family, ratio) @ L.random_rotation(np.random.default_rng(seed), proper=bool(seed % 2)).T
        c = vorzi.classify(rotated)
        assert c.variant == variant
        assert_zone_volume(c, rel=1e-9)
        cell, _, _ = L.disguise(rod(family, ratio), np.random.default_rng(seed))
        try:
            c = vorzi.classify(cell)
        except ValueError as e:
            assert "degenerate" in str(e)
            continue
        assert c.variant == variant
        assert_zone_volume(c, rel=1e-9)
        disguised += 1
    assert disguised >= 2


@pytest.mark.parametrize("family, ratio", [
    pytest.param(f, r, id=f"{f}-c/a={r:g}") for f in ("TET", "HEX", "BCT")
    for r in (3e5, 1e6, 1e8, 1e12, 1e-6, 1e-8)])
def test_anisotropy_beyond_1e5_is_refused_by_classify_and_classify_many(family, ratio):
    cell = rod(family, ratio)
    with pytest.raises(ValueError, match=r"degenerate"):  # the anisotropy, or first the skew
        vorzi.classify(cell)
    codes, rows = vorzi.classify_many(np.array([cell, GOOD]))
    assert codes.tolist()[0] == -1 and codes[1] >= 0
    assert np.isnan(rows[0, 1:]).all()


@pytest.mark.parametrize("scale", [1e-15, 1e-12, 1e12, 5e14])
def test_scales_within_1e_15_to_1e15_classify_with_a_finite_row_and_a_zone(scale):
    c = vorzi.classify(scale * GOOD)
    assert c.variant == "ORCF1" and all(math.isfinite(x) and x != 0 for x in c.row[:4])
    assert np.array(c.row[1:4]) / scale == pytest.approx(vorzi.classify(GOOD).row[1:4], rel=1e-6)
    assert_zone_volume(c, rel=1e-9)


@pytest.mark.parametrize("scale", [1e-45, 1e-30, 1e-16, 1e16, 1e30, 1e39, 1e300])
def test_scales_beyond_the_float32_safe_range_are_refused(scale):
    """Beyond 1e-15 to 1e15 the row's float32 lengths, their squares and products would
    overflow or lose precision (at 1e-45 c/a would round from 1.5 to 2)."""
    cell = np.diag([1.0, 1.0, 1.5]) * scale
    with pytest.raises(ValueError, match=r"out of scale.*1e-15.*1e15"):
        vorzi.classify(cell)
    assert vorzi.classify_many(np.array([cell]))[0][0] == -1


def test_an_anisotropic_triclinic_rod_meets_a_monoclinic_lattice_within_the_default_tol():
    """A strain of tol tilts a rod of length L by tol * L: at c/a = 1e4 that is the
    length of its short vectors, and the default tol gives it a monoclinic lattice."""
    cell = np.array([[1.0, 0, 0], [0.3, 1.1, 0], [2e3, 1e3, 1e4]])
    assert vorzi.classify(cell).bravais.startswith("m")
    assert vorzi.classify(cell, tol=1e-8).bravais == "aP"
