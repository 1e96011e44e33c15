"""Hexagonal, rhombohedral and triclinic variants: codes 12-14 and 21-24.

RHL1 rests on the platform's single-precision cosine and RHL2 on its double-precision
tangent, so the expected values are computed here from the same C library routines on the
same float32 angle, followed by the convention's steps in float32/float64 arithmetic.
"""

import ctypes
import ctypes.util

import numpy as np
import pytest

import vorzi
from conftest import CONSTANTS, assert_bits_equal, bits, entry, from_bits

F, D = np.float32, np.float64
INF, NAN = float("inf"), float("nan")

# fmt: off
TABLES = {
    12: """
        Γ   0     0     0
        A   0     0     1/2
        H   1/3   1/3   1/2
        K   1/3   1/3   0
        L   1/2   0     1/2
        M   1/2   0     0
    """,
    13: """
        Γ   0     0     0
        B   η     1/2   1-η
        B1  1/2   1-η   η-1
        F   1/2   1/2   0
        L   1/2   0     0
        L1  0     0     -1/2
        P   η     ν     ν
        P1  1-ν   1-ν   1-η
        P2  ν     ν     η-1
        Q   1-ν   ν     0
        X   ν     0     -ν
        Z   1/2   1/2   1/2
    """,
    14: """
        Γ   0     0     0
        F   1/2   -1/2  0
        L   1/2   0     0
        P   1-ν   -ν    1-ν
        P1  ν     ν-1   ν-1
        Q   η     η     η
        Q1  1-η   -η    -η
        Z   1/2   -1/2  1/2
    """,
    21: """
        Γ   0     0     0
        L   1/2   1/2   0
        M   0     1/2   1/2
        N   1/2   0     1/2
        R   1/2   1/2   1/2
        X   1/2   0     0
        Y   0     1/2   0
        Z   0     0     1/2
    """,
    22: """
        Γ   0     0     0
        L   1/2   -1/2  0
        M   0     0     1/2
        N   -1/2  -1/2  1/2
        R   0     -1/2  1/2
        X   0     -1/2  0
        Y   1/2   0     0
        Z   -1/2  0     1/2
    """,
}
# fmt: on
TABLES[23], TABLES[24] = TABLES[21], TABLES[22]  # TRI2a, TRI2b share the TRI1a, TRI1b tables
ROWS = {code: [line.split() for line in text.strip().splitlines()] for code, text in TABLES.items()}
LENGTH = {12: 6, 13: 12, 14: 8, 21: 8, 22: 8, 23: 8, 24: 8}


def table(code, **params):
    p = {name: F(value) for name, value in params.items()}
    return np.array([[entry(t, p) for t in row[1:]] for row in ROWS[code]], np.float32)


_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.cosf.argtypes, _libm.cosf.restype = [ctypes.c_float], ctypes.c_float
_libm.tan.argtypes, _libm.tan.restype = [ctypes.c_double], ctypes.c_double

PI_BELOW = F(from_bits(0x40490FDA))  # the module's degree-to-radian factor


def radians(degrees):
    """The module's conversion: product rounded to float32, then quotient rounded."""
    with np.errstate(all="ignore"):
        return (F(degrees) * PI_BELOW) / F(180)


def nu_of(eta):
    return F(D(0.75) - D(eta) * 0.5)  # in double from the float32 eta, rounded once


def rhl1_parameters(alpha):
    with np.errstate(all="ignore"):
        t = F(4) * F(_libm.cosf(float(alpha)))  # exact product
        eta = (t + F(1)) / (t + F(2))  # each step in float
        return {"η": eta, "ν": nu_of(eta)}


def rhl2_parameters(alpha):
    with np.errstate(all="ignore"):
        t = D(_libm.tan(float(D(alpha) / 2.0)))  # half angle formed in double
        square = t * t
        eta = F(1.0 / (square + square))
        return {"η": eta, "ν": nu_of(eta)}


def expected(code, degrees):
    """The expected list of code 13 or 14 for an angle in degrees."""
    params = (rhl1_parameters if code == 13 else rhl2_parameters)(radians(degrees))
    return table(code, **params)


def kp(code, alpha=0.0, a=1.0, b=1.0, c=1.0, p5=0.0):
    return vorzi.kp(code, a, b, c, alpha, p5)


def test_hex_third_is_the_float32_nearest_one_third():
    assert (bits(kp(12))[2:4, :2] == 0x3EAAAAAB).all()


# Consequences of cos 0 = 1, cos(0x40490FDA) = -1 and tan 0 = 0, which hold on any C
# library: bits where the sign or the exact value is the point.
EXACT = [
    pytest.param(13, 0.0, 6, (0x3F555555, 0x3EAAAAAB, 0x3EAAAAAB), id="RHL1-0-P-eta,nu"),
    pytest.param(13, 0.0, 1, (0x3F555555, 0x3F000000, 0x3E2AAAAC), id="RHL1-0-B"),
    pytest.param(13, 180.0, 6, (0x3FC00000, 0x00000000, 0x00000000), id="RHL1-180-P"),
    pytest.param(13, 180.0, 10, (0x00000000, 0x00000000, 0x80000000), id="RHL1-180-X-neg-zero"),
    pytest.param(14, 0.0, 3, (0x7F800000,) * 3, id="RHL2-0-P"),
    pytest.param(14, 0.0, 4, (0xFF800000,) * 3, id="RHL2-0-P1"),
    pytest.param(14, 0.0, 5, (0x7F800000,) * 3, id="RHL2-0-Q"),
    pytest.param(14, 0.0, 6, (0xFF800000,) * 3, id="RHL2-0-Q1"),
    pytest.param(14, -0.0, 5, (0x7F800000,) * 3, id="RHL2--0-Q"),
]


@pytest.mark.parametrize("code, degrees, index, expected_bits", EXACT)
def test_exact_values(code, degrees, index, expected_bits):
    assert bits(kp(code, degrees)[index]).tolist() == list(expected_bits)


# Angles in degrees as the caller gives them: named and degenerate values, and seeded
# random angles over and beyond the range of either variant.
_rng = np.random.default_rng(2010_299)
NAMED_DEGREES = [0.0, -0.0, 70.0, 90.0, 100.0, 120.0, 180.0, -70.0, 360.0, 1e-45, 3.4e38,
                 INF, -INF, NAN]
RANDOM_DEGREES = [float(x) for x in _rng.uniform(-400, 400, 40)]


@pytest.mark.parametrize("degrees", NAMED_DEGREES, ids=lambda d: f"{d:g}deg")
@pytest.mark.parametrize("code", [13, 14], ids=["RHL1", "RHL2"])
def test_named_angles(code, degrees):
    assert_bits_equal(kp(code, degrees), expected(code, degrees))


@pytest.mark.parametrize("code", [13, 14], ids=["RHL1", "RHL2"])
def test_every_entry_shape_follows_the_formulas(code):
    rows = np.array([(code, 1.0, 1.0, 1.0, d, 0.0) for d in RANDOM_DEGREES], np.float32)
    for row, matrix in zip(rows, vorzi.kps(rows)):
        p = [float(x) for x in row]
        want = expected(code, p[4])
        padded = np.zeros((20, 3), np.float32)
        padded[: len(want)] = want
        assert_bits_equal(vorzi.kp(*p), want)
        assert_bits_equal(vorzi.kpuni(*p), padded)
        assert_bits_equal(vorzi.kpeuni(row).T, padded)
        assert_bits_equal(matrix.T, padded)


# Approximate values of the convention at the caller's angles (for a correctly rounded
# cosine and tangent), each as printed: index (point, coordinate) -> value.
APPROXIMATE = [
    pytest.param(13, 70.0, {(6, 0): "0.7030950", (6, 1): "0.3984525", (7, 0): "0.6015475",
                            (7, 1): "0.6015475", (7, 2): "0.2969050"}, id="RHL1-70"),
    pytest.param(13, 90.0, {(6, 0): "0.50000012", (6, 1): "0.49999994"}, id="RHL1-90"),
    pytest.param(13, 120.0, {(6, 0): "-1.68e6", (6, 1): "8.39e5"}, id="RHL1-120"),
    pytest.param(14, 90.0, {(5, 0): "0.50000006", (4, 0): "0.49999997"}, id="RHL2-90"),
    pytest.param(14, 100.0, {(5, 0): "0.3520442", (4, 0): "0.5739779", (3, 0): "0.4260221",
                             (3, 1): "-0.5739779", (3, 2): "0.4260221"}, id="RHL2-100"),
]


def half_unit_of_last_digit(text):
    mantissa, _, exponent = text.lower().partition("e")
    decimals = len(mantissa.partition(".")[2])
    return 0.5 * 10.0 ** (int(exponent or 0) - decimals)


@pytest.mark.parametrize("code, degrees, values", APPROXIMATE)
def test_approximate_values(code, degrees, values):
    got = kp(code, degrees)
    for (i, k), text in values.items():
        x = F(got[i][k])
        # the stated digits, widened by one float32 step for the platform's last bit
        tolerance = half_unit_of_last_digit(text) + float(np.spacing(abs(x)))
        assert abs(float(x) - float(text)) <= tolerance, (i, k, float(x), text)


@pytest.mark.parametrize("code, eta_at, nu_at", [(13, (6, 0), (6, 1)), (14, (5, 0), (4, 0))],
                         ids=["RHL1", "RHL2"])
def test_right_angle_is_a_few_steps_from_one_half(code, eta_at, nu_at):
    # 90 degrees arrives as 0x3FC90FDA, just below pi/2: cos is not 0, tan is not 1
    got = kp(code, 90.0)
    for i, k in (eta_at, nu_at):
        x = F(got[i][k])
        assert x != F(0.5)
        assert abs(int(bits(x)) - int(bits(0.5))) <= 4


# Invariants, each checked on every parameter set of INVARIANT_INPUTS.
def tri2_equals_tri1(*p):
    assert_bits_equal(vorzi.kp(23, *p), vorzi.kp(21, *p))
    assert_bits_equal(vorzi.kp(24, *p), vorzi.kp(22, *p))


def constant_tables_ignore_every_input(*p):
    for code in (12, 21, 22, 23, 24):
        assert_bits_equal(vorzi.kp(code, *p), table(code))


def rhl_reads_only_p4(*p):
    a, b, c, alpha, p5 = p
    for code in (13, 14):
        assert_bits_equal(vorzi.kp(code, a, b, c, alpha, p5), kp(code, alpha, NAN, NAN, NAN, NAN))


def constant_coordinates_stay_exact(*p):
    for code in (13, 14):
        got = bits(vorzi.kp(code, *p))
        for i, row in enumerate(ROWS[code]):
            for k, token in enumerate(row[1:]):
                if token in CONSTANTS:
                    assert got[i, k] == bits(CONSTANTS[token]), (code, row[0], k)


def lengths_never_change(*p):
    for code, n in LENGTH.items():
        assert len(vorzi.kp(code, *p)) == n


INVARIANTS = [
    pytest.param(tri2_equals_tri1, id="codes23,24=21,22"),
    pytest.param(constant_tables_ignore_every_input, id="hex,tri-constant"),
    pytest.param(rhl_reads_only_p4, id="rhl-reads-p4-only"),
    pytest.param(constant_coordinates_stay_exact, id="rhl-constants-exact"),
    pytest.param(lengths_never_change, id="lengths"),
]
_odd = [0.0, -0.0, INF, -INF, NAN, 3.4e38, 1e-45, -2.5]
INVARIANT_INPUTS = [
    pytest.param(p, id=",".join(f"{x:.3g}" for x in p))
    for p in [(1.1, 1.7, 2.9, d, 80.0) for d in NAMED_DEGREES + RANDOM_DEGREES[:6]]
    + [(x, x, x, 70.0, x) for x in _odd]
    + [(x, 1.7, -x, x, 100.0) for x in _odd]
]


@pytest.mark.parametrize("p", INVARIANT_INPUTS)
@pytest.mark.parametrize("invariant", INVARIANTS)
def test_invariants(invariant, p):
    invariant(*p)
