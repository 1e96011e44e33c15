"""Cubic and tetragonal tables (codes 0-5), compared by bits through kp.

kp(4, a, b, c, ...) calls bctet1(c, a) and kp(5, a, b, c, ...) calls bctet2(c, a):
the lengths go in as p1 = a and p3 = c; b, p4 and p5 are not used (NaN here).
"""

import math

import numpy as np
import pytest

import vorzi
from conftest import assert_bits_equal, from_bits

F = np.float32
NAN = math.nan
INF = math.inf

# The published constant tables, point by point in emission order.
CUB = [[0, 0, 0], [0, 0.5, 0], [0.5, 0.5, 0.5], [0.5, 0.5, 0]]
FCC = [
    [0, 0, 0],
    [0.375, 0.375, 0.75],
    [0.5, 0.5, 0.5],
    [0.625, 0.25, 0.625],
    [0.5, 0.25, 0.75],
    [0.5, 0, 0.5],
]
BCC = [[0, 0, 0], [0.5, -0.5, 0.5], [0.25, 0.25, 0.25], [0, 0, 0.5]]
TET = [
    [0, 0, 0],
    [0.5, 0.5, 0.5],
    [0.5, 0.5, 0],
    [0, 0.5, 0.5],
    [0, 0.5, 0],
    [0, 0, 0.5],
]
CONSTANT = {0: CUB, 1: FCC, 2: BCC, 3: TET}


# Reference evaluation of the convention's formulas: each float32 length widened to
# double, every operation in double in the written order, one rounding to float32.
def _square(x):
    d = np.float64(F(x))
    return d * d


def bct1_eta(c, a):
    """eta = (c*c / (a*a) + 1) * 1/4, in double, rounded once."""
    with np.errstate(all="ignore"):
        return F((_square(c) / _square(a) + 1.0) * 0.25)


def bct2_params(c, a):
    """eta = (a*a / (c*c) + 1) * 1/4 and zeta = a*a / (c*c + c*c), in double."""
    with np.errstate(all="ignore"):
        cc, aa = _square(c), _square(a)
        return F((aa / cc + 1.0) * 0.25), F(aa / (cc + cc))


def bct1_points(eta):
    """BCT1 laid out from the float32 eta: -eta flips the sign, 1-eta is one float32 op."""
    e, one = F(eta), F(1)
    with np.errstate(all="ignore"):
        return [
            [0, 0, 0],
            [-0.5, 0.5, 0.5],
            [0, 0.5, 0],
            [0.25, 0.25, 0.25],
            [0, 0, 0.5],
            [e, e, -e],
            [-e, one - e, e],
        ]


def bct2_points(eta, zeta):
    e, z, one = F(eta), F(zeta), F(1)
    with np.errstate(all="ignore"):
        return [
            [0, 0, 0],
            [0, 0.5, 0],
            [0.25, 0.25, 0.25],
            [-e, e, e],
            [e, one - e, -e],
            [0, 0, 0.5],
            [-z, z, 0.5],
            [0.5, 0.5, -z],
            [0.5, 0.5, -0.5],
        ]


def bct1(c, a):
    return vorzi.kp(4, a, NAN, c, NAN, NAN)


def bct2(c, a):
    return vorzi.kp(5, a, NAN, c, NAN, NAN)


# Lengths of every kind: the constant tables use none of them.
LATTICES = [
    pytest.param((1, 1, 1, 90, 90), id="unit"),
    pytest.param((0, 0, 0, 0, 0), id="zeros"),
    pytest.param((-2, -3, -4, -90, -90), id="negative"),
    pytest.param((INF, -INF, INF, INF, -INF), id="infinite"),
    pytest.param((NAN, NAN, NAN, NAN, NAN), id="nan"),
]


@pytest.mark.parametrize("lattice", LATTICES)
@pytest.mark.parametrize("code", sorted(CONSTANT), ids=["CUB", "FCC", "BCC", "TET"])
def test_constant_tables_are_the_published_rows(code, lattice):
    for _ in range(2):  # the same list at every call
        assert_bits_equal(vorzi.kp(code, *lattice), CONSTANT[code])


def test_bct1_worked_example():
    # bctet1(5, 9): eta is the float32 nearest to 53/162; Z1 as printed to nine digits.
    eta = F(53 / 162)
    assert eta == F(0.327160507)
    assert (F(25) / F(81) + F(1)) * F(0.25) != eta  # the float evaluation misses it
    points = bct1(5, 9)
    assert_bits_equal(points[5], [0.327160507, 0.327160507, -0.327160507])
    assert_bits_equal(points[6], [-0.327160507, 0.672839522, 0.327160507])
    assert_bits_equal(points, bct1_points(eta))


def test_bct2_worked_example():
    # bctet2(7, 8): eta nearest to 113/196, zeta = 0.653061211 (nearest to 32/49).
    eta, zeta = F(113 / 196), F(0.653061211)
    assert eta == F(0.576530635) and zeta == F(32 / 49)
    assert (F(64) / F(49) + F(1)) * F(0.25) != eta  # the float evaluation misses it
    points = bct2(7, 8)
    assert_bits_equal(points[3], [-0.576530635, 0.576530635, 0.576530635])
    assert_bits_equal(points[6], [-0.653061211, 0.653061211, 0.5])
    assert_bits_equal(points, bct2_points(eta, zeta))


# eta as the design states it for each pair of lengths (c, a).
BCT1_CASES = [
    pytest.param(5, 9, F(53 / 162), id="worked-5-9"),
    pytest.param(-5, -9, F(53 / 162), id="negative-lengths"),
    pytest.param(3.7, 3.7, 0.5, id="c=a"),
    pytest.param(1.5, 2, 0.390625, id="c=1.5-a=2"),
    pytest.param(0, 2, 0.25, id="c=0"),
    pytest.param(2, 0, INF, id="a=0"),
    pytest.param(0, 0, NAN, id="c=a=0"),
    pytest.param(1e20, 1e-20, INF, id="overflow-1e20-1e-20"),
    pytest.param(INF, 1, INF, id="c=inf"),
    pytest.param(1, INF, 0.25, id="a=inf"),
    pytest.param(INF, INF, NAN, id="c=a=inf"),
    pytest.param(NAN, 1, NAN, id="c=nan"),
]


@pytest.mark.parametrize("c, a, eta", BCT1_CASES)
def test_bct1_parameter_and_layout(c, a, eta):
    assert_bits_equal(bct1_eta(c, a), eta)  # the reference of the random sweep agrees
    assert_bits_equal(bct1(c, a), bct1_points(eta))


def test_bct1_infinite_eta_gives_signed_infinities():
    # eta = +inf: Z = (+inf, +inf, -inf), Z1 = (-inf, -inf, +inf); points 0-4 unchanged.
    points = bct1(2, 0)
    assert points[5] == [INF, INF, -INF]
    assert points[6] == [-INF, -INF, INF]
    assert_bits_equal(points[:5], bct1_points(0.5)[:5])


# eta and zeta as the design states them for each pair of lengths (c, a).
BCT2_CASES = [
    pytest.param(7, 8, F(113 / 196), F(0.653061211), id="worked-7-8"),
    pytest.param(-7, 8, F(113 / 196), F(0.653061211), id="negative-c"),
    pytest.param(2.5, 2.5, 0.5, 0.5, id="c=a"),
    pytest.param(2, 0, 0.25, 0.0, id="a=0"),
    pytest.param(0, 2, INF, INF, id="c=0"),
    pytest.param(0, 0, NAN, NAN, id="c=a=0"),
    pytest.param(1e-20, 1e20, INF, INF, id="overflow-1e-20-1e20"),
    pytest.param(INF, 1, 0.25, 0.0, id="c=inf"),
    pytest.param(1, NAN, NAN, NAN, id="a=nan"),
]


@pytest.mark.parametrize("c, a, eta, zeta", BCT2_CASES)
def test_bct2_parameters_and_layout(c, a, eta, zeta):
    assert_bits_equal(bct2_params(c, a), [eta, zeta])  # the reference of the random sweep agrees
    assert_bits_equal(bct2(c, a), bct2_points(eta, zeta))


def test_bct2_zero_a_gives_negative_zeros():
    # zeta = +0: Y = (-0, 0, 1/2) and Y1 = (1/2, 1/2, -0).
    neg0 = from_bits(0x80000000)
    points = bct2(2, 0)
    assert_bits_equal(points[6], [neg0, 0.0, 0.5])
    assert_bits_equal(points[7], [0.5, 0.5, neg0])


def test_bct2_zero_c_gives_signed_infinities():
    points = bct2(0, 2)
    assert points[3] == [-INF, INF, INF]  # Sigma
    assert points[4] == [INF, -INF, -INF]  # Sigma1
    assert points[6] == [-INF, INF, 0.5]  # Y
    assert points[7] == [0.5, 0.5, -INF]  # Y1


def _random_lengths(seed, n):
    rng = np.random.default_rng(seed)
    mags = 10.0 ** rng.uniform(-3, 3, size=(n, 2))
    signs = rng.choice([-1.0, 1.0], size=(n, 2))
    return (mags * signs).astype(np.float32)


@pytest.mark.parametrize("code", [4, 5], ids=["BCT1", "BCT2"])
def test_random_lengths_follow_the_double_formulas(code):
    for c, a in _random_lengths(code, 400):
        if code == 4:
            expected = bct1_points(bct1_eta(c, a))
        else:
            expected = bct2_points(*bct2_params(c, a))
        assert_bits_equal(vorzi.kp(code, float(a), NAN, float(c), NAN, NAN), expected)
