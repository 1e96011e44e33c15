"""Orthorhombic variants, codes 6-11 (ORC, ORCF1, ORCF2, ORCF3, ORCI, ORCC).

The tables below are the published ones, one row per point. A test builds its expected
list from them and the float32 parameter values, so every constant coordinate and every
sign of every derived one is checked, not only the points a test names.
"""

import itertools

import numpy as np
import pytest

import vorzi
from conftest import CONSTANTS, assert_bits_equal, bits, entry

F, D = np.float32, np.float64
INF, NAN = float("inf"), float("nan")

# fmt: off
TABLES = {
    6: """
        Γ   0      0      0
        R   1/2    1/2    1/2
        S   1/2    1/2    0
        T   0      1/2    1/2
        U   1/2    0      1/2
        X   1/2    0      0
        Y   0      1/2    0
        Z   0      0      1/2
    """,
    7: """
        Γ   0      0      0
        A   1/2    1/2+ζ  ζ
        A1  1/2    1/2-ζ  1-ζ
        L   1/2    1/2    1/2
        T   1      1/2    1/2
        X   0      η      η
        X1  1      1-η    1-η
        Y   1/2    0      1/2
        Z   1/2    1/2    0
    """,
    8: """
        Γ   0      0      0
        C   1/2    1/2-η  1-η
        C1  1/2    1/2+η  η
        D   1/2-δ  1/2    1-δ
        D1  1/2+δ  1/2    δ
        L   1/2    1/2    1/2
        H   1-φ    1/2-φ  1/2
        H1  φ      1/2+φ  1/2
        X   0      1/2    1/2
        Y   1/2    0      1/2
        Z   1/2    1/2    0
    """,
    10: """
        Γ   0      0      0
        L   -μ     μ      1/2-δ
        L1  μ      -μ     1/2+δ
        L2  1/2-δ  1/2+δ  -μ
        R   0      1/2    0
        S   1/2    0      0
        T   0      0      1/2
        W   1/4    1/4    1/4
        X   -ζ     ζ      ζ
        X1  ζ      1-ζ    -ζ
        Y   η      -η     η
        Y1  1-η    η      -η
        Z   1/2    1/2    -1/2
    """,
    11: """
        Γ   0      0      0
        A   ζ      ζ      1/2
        A1  -ζ     1-ζ    1/2
        R   0      1/2    1/2
        S   0      1/2    0
        T   -1/2   1/2    1/2
        X   ζ      ζ      0
        X1  -ζ     1-ζ    0
        Y   -1/2   1/2    0
        Z   0      0      1/2
    """,
}
# fmt: on
TABLES[9] = TABLES[7]  # ORCF3 uses the ORCF1 table
ROWS = {code: [line.split() for line in text.strip().splitlines()] for code, text in TABLES.items()}


def table(code, **params):
    """The expected list of a code for the given float32 parameter values."""
    p = {name: F(value) for name, value in params.items()}
    return np.array([[entry(t, p) for t in row[1:]] for row in ROWS[code]], np.float32)


def parameters(code, a, b, c):
    """The convention's parameters, evaluated step by step as the tables' sources state:
    squares of the widened lengths in double, each parameter in double in the written
    order, rounded once to float32."""
    a2, b2, c2 = (D(F(x)) * D(F(x)) for x in (a, b, c))
    with np.errstate(all="ignore"):
        if code in (7, 9):
            s, t = 1.0 + a2 / b2, a2 / c2  # s stays in double
            return {"ζ": F((s - t) * 0.25), "η": F((s + t) * 0.25)}
        if code == 8:
            return {
                "φ": F(((c2 / b2 + 1.0) - c2 / a2) * 0.25),
                "η": F(((a2 / b2 + 1.0) - a2 / c2) * 0.25),
                "δ": F(((b2 / a2 + 1.0) - b2 / c2) * 0.25),
            }
        if code == 10:
            c4 = c2 * 4.0
            return {
                "ζ": F((a2 / c2 + 1.0) * 0.25),
                "η": F((b2 / c2 + 1.0) * 0.25),
                "δ": F((b2 - a2) / c4),
                "μ": F((a2 + b2) / c4),
            }
        if code == 11:
            return {"ζ": F((a2 / b2 + 1.0) * 0.25)}
        return {}


def kp(code, a, b, c, p4=0.0, p5=0.0):
    return vorzi.kp(code, a, b, c, p4, p5)


# Worked examples of the orthorhombic formulas; shortest decimals of the float32 results.
WORKED = [
    pytest.param(7, (1.1, 1.7, 2.9), 1, (0.5, 0.8187022, 0.3187022), id="ORCF1-A"),
    pytest.param(7, (1.1, 1.7, 2.9), 5, (0, 0.39064035, 0.39064035), id="ORCF1-X-eta"),
    pytest.param(7, (1.1, 1.7, 2.9), 6, (1, 0.6093596, 0.6093596), id="ORCF1-X1"),
    pytest.param(8, (1.1, 1.7, 2.9), 3, (-0.2611978, 0.5, 0.2388022), id="ORCF2-D"),
    pytest.param(8, (1.1, 1.7, 2.9), 6, (1.7600946, 1.2600946, 0.5), id="ORCF2-H"),
    pytest.param(10, (1.1, 1.7, 2.9), 1, (-0.12187871, 0.12187871, 0.45005944), id="ORCI-L"),
    pytest.param(10, (1.1, 1.7, 2.9), 11, (0.6640904, 0.33590963, -0.33590963), id="ORCI-Y1"),
    pytest.param(11, (1.1, 1.7, 2.9), 2, (-0.35467127, 0.64532876, 0.5), id="ORCC-A1"),
    # zeta = nearest float32 to 1/36 (in float it would be 7 units in the last place off),
    # eta = nearest to 19/36
    pytest.param(7, (1, 3, 1), 1, (0.5, 0.5277778, 0.027777778), id="ORCF1-zeta-1/36"),
    pytest.param(7, (1, 3, 1), 5, (0, 0.5277778, 0.5277778), id="ORCF1-eta-19/36"),
    pytest.param(8, (1, 3, 1), 7, (0.027777778, 0.5277778, 0.5), id="ORCF2-phi-1/36"),
    # zeta = nearest float32 to 113/196 for any b; to 53/162 for any c
    pytest.param(10, (8, 5, 7), 8, (-0.57653064, 0.57653064, 0.57653064), id="ORCI-zeta-b=5"),
    pytest.param(10, (8, NAN, 7), 9, (0.57653064, 0.42346936, -0.57653064), id="ORCI-zeta-b=nan"),
    pytest.param(11, (5, 9, 3), 1, (0.3271605, 0.3271605, 0.5), id="ORCC-zeta-c=3"),
    pytest.param(11, (5, 9, INF), 6, (0.3271605, 0.3271605, 0), id="ORCC-zeta-c=inf"),
]


@pytest.mark.parametrize("code, abc, index, expected", WORKED)
def test_worked_examples(code, abc, index, expected):
    assert_bits_equal(kp(code, *abc)[index], expected)


# Parameter values that the formulas give for degenerate lengths (IEEE arithmetic on the
# squares: x/0 = inf, 0/0 = nan, inf - inf = nan, overflow on rounding = inf).
DEGENERATE = [
    pytest.param(7, (2, 2, 2), dict(ζ=0.25, η=0.75), id="ORCF1-a=b=c"),
    pytest.param(8, (2, 2, 2), dict(φ=0.25, η=0.25, δ=0.25), id="ORCF2-a=b=c"),
    # L2, X1, Y1 and Z all become (1/2, 1/2, -1/2) and stay four entries
    pytest.param(10, (2, 2, 2), dict(ζ=0.5, η=0.5, δ=0, μ=0.5), id="ORCI-a=b=c"),
    # A1 equals T and X1 equals Y, each kept
    pytest.param(11, (2, 2, 2), dict(ζ=0.5), id="ORCC-a=b=c"),
    pytest.param(7, (0, 1.7, 2.9), dict(ζ=0.25, η=0.25), id="ORCF1-a=0"),
    pytest.param(7, (1.1, 0, 2.9), dict(ζ=INF, η=INF), id="ORCF1-b=0"),
    pytest.param(7, (1.1, 1.7, 0), dict(ζ=-INF, η=INF), id="ORCF1-c=0"),
    pytest.param(7, (0, 0, 0), dict(ζ=NAN, η=NAN), id="ORCF1-all-0"),
    pytest.param(7, (INF, 1.7, 2.9), dict(ζ=NAN, η=INF), id="ORCF1-a=inf"),
    pytest.param(7, (1, INF, 1), dict(ζ=0, η=0.5), id="ORCF1-b=inf-zeta=+0"),
    pytest.param(7, (NAN, 1.7, 2.9), dict(ζ=NAN, η=NAN), id="ORCF1-a=nan"),
    pytest.param(7, (1e-45, 1e-45, 1e-45), dict(ζ=0.25, η=0.75), id="ORCF1-denormal-squares"),
    pytest.param(7, (1e20, 1e-20, 1e-20), dict(ζ=0, η=INF), id="ORCF1-eta-overflows"),
    # the order of evaluation shows where 1 is absorbed: (x + 1) - x is 0 for a large x
    pytest.param(7, (1, 1e10, 1), dict(ζ=0, η=0.5), id="ORCF1-1+tiny-1"),
    pytest.param(8, (1, 1e10, 1), dict(φ=0, η=0, δ=0), id="ORCF2-1+tiny-1"),
    pytest.param(8, (1e-10, 1e-10, 1), dict(φ=0, η=0.5, δ=0.5), id="ORCF2-huge+1-huge"),
    pytest.param(8, (0, 1.7, 2.9), dict(φ=-INF, η=0.25, δ=INF), id="ORCF2-a=0"),
    pytest.param(8, (1, INF, 1), dict(φ=0, η=0, δ=NAN), id="ORCF2-b=inf"),
    pytest.param(8, (1.1, NAN, 2.9), dict(φ=NAN, η=NAN, δ=NAN), id="ORCF2-b=nan"),
    pytest.param(10, (1.1, 1.7, 0), dict(ζ=INF, η=INF, δ=INF, μ=INF), id="ORCI-c=0-a<b"),
    pytest.param(10, (1.7, 1.7, 0), dict(ζ=INF, η=INF, δ=NAN, μ=INF), id="ORCI-c=0-a=b"),
    pytest.param(10, (1, 2, INF), dict(ζ=0.25, η=0.25, δ=0, μ=0), id="ORCI-c=inf-delta=+0"),
    pytest.param(10, (2, 1, INF), dict(ζ=0.25, η=0.25, δ=-0.0, μ=0), id="ORCI-c=inf-delta=-0"),
    pytest.param(10, (1e20, 1e20, 1e-20), dict(ζ=INF, η=INF, δ=0, μ=INF), id="ORCI-overflow"),
    pytest.param(11, (1.1, 0, 2.9), dict(ζ=INF), id="ORCC-b=0"),
    pytest.param(11, (0, 0, 2.9), dict(ζ=NAN), id="ORCC-a=b=0"),
    pytest.param(11, (1.1, INF, 2.9), dict(ζ=0.25), id="ORCC-b=inf"),
    pytest.param(11, (1, 2, NAN), dict(ζ=0.3125), id="ORCC-c=nan-unused"),
    pytest.param(11, (1e-45, 1e-45, 0), dict(ζ=0.5), id="ORCC-denormal-squares"),
    pytest.param(11, (1e20, 1e-20, 1), dict(ζ=INF), id="ORCC-zeta-overflows"),
    pytest.param(6, (NAN, 0, INF), dict(), id="ORC-constant"),
]


@pytest.mark.parametrize("code, abc, params", DEGENERATE)
def test_degenerate_lengths(code, abc, params):
    assert_bits_equal(kp(code, *abc), table(code, **params))


def test_negative_zero_reaches_python():
    # delta = -0 (negative over infinite): 1/2 + delta stays +1/2, -mu is -0
    assert bits(kp(10, 2, 1, INF)[1]).tolist() == [0x80000000, 0x00000000, 0x3F000000]
    assert bits(kp(10, 2, 1, INF)[3]).tolist() == [0x3F000000, 0x3F000000, 0x80000000]


# Lengths for the comparison with the formulas: seeded random lattices of both signs and
# very different scales, and one degenerate length at each position.
_rng = np.random.default_rng(2010_299)
ODD_LENGTHS = [0.0, -0.0, INF, -INF, NAN, 3.4e38, 1e-45, 1e-20, 1e20, -2.5]
LATTICES = (
    [tuple(r) for r in _rng.uniform(0.1, 10, (40, 3)) * _rng.choice([-1.0, 1.0], (40, 3))]
    + [tuple(r) for r in np.exp(_rng.uniform(-40, 40, (20, 3)))]
    + [(x, 1.7, 2.9) for x in ODD_LENGTHS]
    + [(1.1, x, 2.9) for x in ODD_LENGTHS]
    + [(1.1, 1.7, x) for x in ODD_LENGTHS]
    + [(x, x, x) for x in ODD_LENGTHS]
)


@pytest.mark.parametrize("code", [6, 7, 8, 9, 10, 11])
def test_every_entry_shape_follows_the_formulas(code):
    rows = np.array([(code, a, b, c, 0, 0) for a, b, c in LATTICES], np.float32)
    stacked = vorzi.kps(rows)
    assert len(stacked) == len(rows)
    for row, matrix in zip(rows, stacked):
        p = [float(x) for x in row]
        expected = table(code, **parameters(code, *p[1:4]))
        n = len(expected)
        padded = np.zeros((20, 3), np.float32)
        padded[:n] = expected
        assert_bits_equal(vorzi.kp(*p), expected)
        assert_bits_equal(vorzi.kpuni(*p), padded)
        assert_bits_equal(vorzi.kpeuni(row).T, padded)
        assert_bits_equal(matrix.T, padded)


# Invariants, each checked on every lattice of INVARIANT_INPUTS.
LENGTH = {4: 7, 5: 9, 6: 8, 7: 9, 8: 11, 9: 9, 10: 13, 11: 10}
SIGNS = list(itertools.product([1.0, -1.0], repeat=3))


def same_as_orcf1(a, b, c):
    assert_bits_equal(kp(9, a, b, c), kp(7, a, b, c))


def orcf2_c_c1_are_orcf1_a1_a(a, b, c):
    orcf1, orcf2 = kp(7, a, b, c), kp(8, a, b, c)
    assert_bits_equal(orcf2[1:3], [orcf1[2], orcf1[1]])


def orcc_ignores_c(a, b, c):
    expected = kp(11, a, b, c)
    for other in (0.0, -0.0, INF, -INF, NAN, 1e-45, 3.4e38, -c):
        assert_bits_equal(kp(11, a, b, other), expected)


def sign_of_lengths_does_not_matter(a, b, c):
    for code in range(4, 12):
        expected = kp(code, abs(a), abs(b), abs(c))
        for sa, sb, sc in SIGNS:
            assert_bits_equal(kp(code, sa * a, sb * b, sc * c), expected)


def angles_are_not_read(a, b, c):
    for code in range(6, 12):
        assert_bits_equal(kp(code, a, b, c, NAN, INF), kp(code, a, b, c, 0.0, 0.0))


def constant_coordinates_stay_exact(a, b, c):
    for code in range(6, 12):
        got = bits(kp(code, a, b, c))
        for i, row in enumerate(ROWS[code]):
            for k, token in enumerate(row[1:]):
                if token in CONSTANTS:
                    assert got[i, k] == bits(CONSTANTS[token]), (code, row[0], k)


def lengths_never_change(a, b, c):
    for code, n in LENGTH.items():
        assert len(kp(code, a, b, c)) == n


INVARIANTS = [
    pytest.param(same_as_orcf1, id="orcf3=orcf1"),
    pytest.param(orcf2_c_c1_are_orcf1_a1_a, id="orcf2-C,C1=orcf1-A1,A"),
    pytest.param(orcc_ignores_c, id="orcc-ignores-c"),
    pytest.param(sign_of_lengths_does_not_matter, id="codes4-11-sign-free"),
    pytest.param(angles_are_not_read, id="angles-unread"),
    pytest.param(constant_coordinates_stay_exact, id="constants-exact"),
    pytest.param(lengths_never_change, id="lengths"),
]
INVARIANT_INPUTS = [
    pytest.param(abc, id=",".join(f"{x:.3g}" for x in abc))
    for abc in LATTICES[:12] + LATTICES[40:44] + LATTICES[60:]
]


@pytest.mark.parametrize("abc", INVARIANT_INPUTS)
@pytest.mark.parametrize("invariant", INVARIANTS)
def test_invariants(invariant, abc):
    invariant(*abc)
