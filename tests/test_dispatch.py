"""Variant dispatch: truncation of p0, the fallback, the angle conversion, arguments."""

import ctypes
import ctypes.util
import math

import numpy as np
import pytest

import vorzi
from conftest import assert_bits_equal, bits, from_bits
from test_cubic import CUB, bct1_eta, bct1_points, bct2_params, bct2_points

F = np.float32
NAN = math.nan
INF = math.inf
NEG0 = from_bits(0x80000000)

# The fallback list for codes outside 0-24: a negative zero in the middle of point 1.
FALLBACK = [[0.0, 0.0, 0.0], [0.0, NEG0, 0.0]]

# The published triclinic tables: TRI1a/TRI2a (codes 21, 23), TRI1b/TRI2b (22, 24).
TRIA = [
    [0, 0, 0],
    [0.5, 0.5, 0],
    [0, 0.5, 0.5],
    [0.5, 0, 0.5],
    [0.5, 0.5, 0.5],
    [0.5, 0, 0],
    [0, 0.5, 0],
    [0, 0, 0.5],
]
TRIB = [
    [0, 0, 0],
    [0.5, -0.5, 0],
    [0, 0, 0.5],
    [-0.5, -0.5, 0.5],
    [0, -0.5, 0.5],
    [0, -0.5, 0],
    [0.5, 0, 0],
    [-0.5, 0, 0.5],
]

# One lattice for the truncation cases: a = 2, c = 1.5, so code 4 gives eta = 0.390625.
A, B, C = 2.0, 9.0, 1.5
EXPECTED = {
    0: CUB,
    4: bct1_points(bct1_eta(C, A)),
    5: bct2_points(*bct2_params(C, A)),
    21: TRIA,
    23: TRIA,
    22: TRIB,
    24: TRIB,
    None: FALLBACK,
}

# p0 and the code it selects (None: the fallback).
TRUNCATION = [
    pytest.param(4.0, 4, id="4"),
    pytest.param(4.9, 4, id="4.9"),
    pytest.param(-0.5, 0, id="-0.5"),
    pytest.param(-0.0, 0, id="-0.0"),
    pytest.param(-0.99, 0, id="-0.99"),
    pytest.param(-1.0, None, id="-1"),
    pytest.param(-1.5, None, id="-1.5"),
    pytest.param(21.5, 21, id="21.5"),
    pytest.param(22.0, 22, id="22"),
    pytest.param(23.0, 23, id="23"),
    pytest.param(24.99, 24, id="24.99"),
    pytest.param(from_bits(0x41C7FFFF), 24, id="largest-below-25"),
    pytest.param(25.0, None, id="25"),
    pytest.param(26.0, None, id="26"),
    pytest.param(NAN, None, id="nan"),
    pytest.param(-NAN, None, id="-nan"),
    pytest.param(INF, None, id="+inf"),
    pytest.param(-INF, None, id="-inf"),
    pytest.param(1e300, None, id="1e300-rounds-to-inf"),
    pytest.param(3e9, None, id="3e9"),
    pytest.param(2147483520.0, None, id="largest-below-2^31"),
    pytest.param(2147483648.0, None, id="2^31"),
    pytest.param(-2147483648.0, None, id="-2^31"),
    pytest.param(-2147483904.0, None, id="below--2^31"),
    # Multiples of 2^32 would wrap to code 0 under a reduction modulo 2^32.
    pytest.param(4294967296.0, None, id="2^32"),
    pytest.param(-4294967296.0, None, id="-2^32"),
    pytest.param(2.0**40, None, id="2^40"),
    pytest.param(-1e20, None, id="-1e20"),
    pytest.param(-3.4028234663852886e38, None, id="-float32-max"),
    pytest.param(3.4028234663852886e38, None, id="float32-max"),
]


@pytest.mark.parametrize("p0, code", TRUNCATION)
def test_p0_truncates_toward_zero_and_falls_back_outside_the_table(p0, code):
    assert_bits_equal(vorzi.kp(p0, A, B, C, 90, 90), EXPECTED[code])


def test_fallback_is_two_points_with_a_negative_zero():
    points = vorzi.kp(25, 1, 1, 1, 90, 90)
    assert len(points) == 2
    assert bits(points).tolist() == [[0, 0, 0], [0, 0x80000000, 0]]


def test_code_4_passes_c_first():
    # kp(4, 2, 9, 1.5, 0, 0) is bctet1(1.5, 2): eta = (1.5^2/2^2 + 1)/4 = 0.390625 exactly.
    points = vorzi.kp(4, 2, 9, 1.5, 0, 0)
    assert points[5] == [0.390625, 0.390625, -0.390625]
    assert points[6] == [-0.390625, 0.609375, 0.390625]


def test_code_5_passes_c_first():
    # kp(5, 2, 9, 1.5, 0, 0) is bctet2(1.5, 2): zeta = 4/4.5, eta = (4/2.25 + 1)/4.
    points = vorzi.kp(5, 2, 9, 1.5, 0, 0)
    assert_bits_equal(points[6][:2], [-F(4 / 4.5), F(4 / 4.5)])
    assert_bits_equal(points[3][1], F((4 / 2.25 + 1) / 4))


# ---- the angle: alpha = (deg * 0x40490FDA) / 180, product and quotient in float32.

PI_BELOW = F(from_bits(0x40490FDA))


def radians32(deg):
    return F(F(F(deg) * PI_BELOW) / F(180))


# Degrees, the bits of their conversion, and the bits the float32 nearest to pi gives.
ANGLES = [
    pytest.param(90, 0x3FC90FDA, 0x3FC90FDB, id="90"),
    pytest.param(60, 0x3F860A91, 0x3F860A92, id="60"),
    pytest.param(180, 0x40490FDA, 0x40490FDB, id="180"),
]
MORE_DEGREES = [1, 30, 45, 70, 100, 110, 135, 150, 179]


def _nu(eta):
    # nu = 3/4 - eta/2 in double from the float32 eta, rounded once.
    return F(0.75 - float(eta) * 0.5)


def rhl2_eta(alpha):
    # Python's math.tan is the platform's double tangent, the one the module calls.
    t = math.tan(float(alpha) / 2.0)
    return F(1.0 / (t * t + t * t))


def _libm_cosf():
    name = ctypes.util.find_library("m")
    if name is None:
        return None
    fn = ctypes.CDLL(name).cosf
    fn.restype, fn.argtypes = ctypes.c_float, [ctypes.c_float]
    return fn


COSF = _libm_cosf()


def rhl1_eta(alpha):
    t = F(4) * F(COSF(float(alpha)))
    return (t + F(1)) / (t + F(2))


@pytest.mark.parametrize("deg, good, bad", ANGLES)
def test_angle_bits_seen_through_rhl2(deg, good, bad):
    assert bits(radians32(deg)) == good
    eta = rhl2_eta(from_bits(good))
    assert eta != rhl2_eta(from_bits(bad))  # the case tells the two angles apart
    nu = _nu(eta)
    points = vorzi.kp(14, NAN, NAN, NAN, deg, NAN)
    assert_bits_equal(points[5], [eta, eta, eta])  # Q
    assert_bits_equal(points[3], [F(1) - nu, -nu, F(1) - nu])  # P


@pytest.mark.skipif(COSF is None, reason="no C math library found for cosf")
@pytest.mark.parametrize("deg, good, bad", ANGLES[:2])
def test_angle_bits_seen_through_rhl1(deg, good, bad):
    eta = rhl1_eta(from_bits(good))
    assert eta != rhl1_eta(from_bits(bad))
    nu = _nu(eta)
    points = vorzi.kp(13, NAN, NAN, NAN, deg, NAN)
    assert_bits_equal(points[1], [eta, 0.5, F(1) - eta])  # B
    assert_bits_equal(points[6], [eta, nu, nu])  # P


def test_180_degrees_in_rhl1_gives_exact_parameters():
    # cos(0x40490FDA) = -1: eta = 3/2 and nu = +0, so X = (0, 0, -0).
    points = vorzi.kp(13, NAN, NAN, NAN, 180, NAN)
    assert_bits_equal(points[6], [1.5, 0.0, 0.0])
    assert bits(points[10]).tolist() == [0, 0, 0x80000000]


@pytest.mark.parametrize("deg", MORE_DEGREES, ids=[f"{d}deg" for d in MORE_DEGREES])
def test_angle_conversion_rounds_product_then_quotient(deg):
    eta = rhl2_eta(radians32(deg))
    assert_bits_equal(vorzi.kp(14, 0, 0, 0, deg, 0)[5], [eta, eta, eta])


# ---- ignored parameters: NaN in every position that the code does not pass on.

BASE = (1.1, 1.7, 2.9, 70.0, 80.0)  # a, b, c, p4, p5; finite results for every code
ALL = (1, 2, 3, 4, 5)
IGNORED = {
    **{code: ALL for code in (0, 1, 2, 3, 6, 12, 21, 22, 23, 24)},
    4: (2, 4, 5),
    5: (2, 4, 5),
    **{code: (4, 5) for code in (7, 8, 9, 10)},
    11: (3, 4, 5),  # orcc ignores c
    13: (1, 2, 3, 5),
    14: (1, 2, 3, 5),
    15: (1, 4),  # mcl takes b, c and the angle of p5
    **{code: (4,) for code in (16, 17, 18, 19, 20)},
}


@pytest.mark.parametrize("code", sorted(IGNORED), ids=lambda c: f"code={c}")
def test_ignored_parameters_may_be_nan(code):
    base = vorzi.kp(code, *BASE)
    assert np.isfinite(np.asarray(base)).all()
    params = [NAN if i + 1 in IGNORED[code] else v for i, v in enumerate(BASE)]
    assert_bits_equal(vorzi.kp(code, *params), base)


def test_code_0_with_nan_lengths_and_angles_is_cub():
    assert_bits_equal(vorzi.kp(0, NAN, NAN, NAN, NAN, NAN), CUB)


@pytest.mark.skipif(COSF is None, reason="no C math library found for cosf")
def test_code_13_takes_its_angle_from_p4():
    eta = rhl1_eta(radians32(70))
    points = vorzi.kp(13, NAN, NAN, NAN, 70, NAN)
    assert_bits_equal(points[1], [eta, 0.5, F(1) - eta])
