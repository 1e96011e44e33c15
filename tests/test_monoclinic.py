"""Monoclinic variants, codes 15-20 (MCL, MCLC1 to MCLC5): worked examples, degenerate
input, agreement with an independent float32/float64 evaluation of the convention's
formulas over seeded random input, and the invariants between the six tables."""

import ctypes
import ctypes.util
import math
from decimal import Decimal

import numpy as np
import pytest

import vorzi
from conftest import CONSTANTS, assert_bits_equal, bits, entry, f32, from_bits

F = np.float32
D = np.float64
INF = math.inf
NAN = math.nan


# ---------------------------------------------------------------------------
# Independent reference. Every operand is an explicit numpy float32 (F) or float64 (D)
# scalar, so each operation rounds as the convention's evaluation steps say, under NumPy
# 1.x and 2.x alike. sin and cos come from the platform's single-precision sincosf.


def _libm():
    for name in (ctypes.util.find_library("m"), None):
        try:
            return ctypes.CDLL(name)
        except OSError:
            pass
    return ctypes.CDLL(ctypes.util.find_library("c"))


def _make_sincos():
    lib = _libm()
    pf = ctypes.POINTER(ctypes.c_float)
    for name in ("sincosf", "__sincosf"):
        fn = getattr(lib, name, None)
        if fn is not None:
            fn.argtypes, fn.restype = (ctypes.c_float, pf, pf), None

            def sincos(x, fn=fn):
                s, c = ctypes.c_float(), ctypes.c_float()
                fn(float(x), ctypes.byref(s), ctypes.byref(c))
                return F(s.value), F(c.value)

            return sincos
    sinf, cosf = lib.sinf, lib.cosf  # no sincosf: the same kernels, called apart
    for fn in (sinf, cosf):
        fn.argtypes, fn.restype = (ctypes.c_float,), ctypes.c_float
    return lambda x: (F(sinf(float(x))), F(cosf(float(x))))


sincos = _make_sincos()

PI_BELOW = F(from_bits(0x40490FDA))  # one unit in the last place below float32 pi


def radians(deg):
    """The module's conversion: the product rounded to float32, then the quotient."""
    return (F(deg) * PI_BELOW) / F(180)


def mcl_parameters(a, b, c, alpha):
    s, co = sincos(alpha)
    w = F(1) - (b * co) / c  # in float
    eta = F(D(w) / (D(s) * D(s) + D(s) * D(s)))  # 2 sin^2 in double, one rounding
    nu = F(0.5) - ((c * eta) * co) / b  # in float, on the rounded eta
    return {"eta": eta, "nu": nu}


def mclc12_parameters(a, b, c, alpha):
    s, co = sincos(alpha)
    S = D(s) * D(s)
    w = F(2) - (b * co) / c
    zeta = F(D(w) / (S * D(4)))
    eta = (((zeta + zeta) * c) * co) / b + F(0.5)
    psi = F(D(0.75) - (D(a) * D(a)) / (((D(b) * D(b)) * D(4)) * S))
    phi = F(((D(0.75) - D(psi)) * D(b) * D(co)) / D(c) + D(psi))
    return {"zeta": zeta, "eta": eta, "psi": psi, "phi": phi}


def mclc34_parameters(a, b, c, alpha):
    s, co = sincos(alpha)
    A, B = D(a) * D(a), D(b) * D(b)
    mu = F((B / A + D(1)) * D(0.25))
    n = (b * c) * co
    delta = F(D(n) / (A + A))
    t = F(1) - (b * co) / c
    zeta = F((D(mu) - D(0.25)) + D(t) / ((D(s) * D(s)) * D(4)))
    eta = (((zeta + zeta) * c) * co) / b + F(0.5)
    phi = (zeta + F(1)) - (mu + mu)
    psi = eta - (delta + delta)
    return {"mu": mu, "delta": delta, "zeta": zeta, "eta": eta, "phi": phi, "psi": psi}


def mclc5_parameters(a, b, c, alpha):
    s, co = sincos(alpha)
    A, B, Q = D(a) * D(a), D(b) * D(b), D(s) * D(s)
    t = F(1) - (b * co) / c
    zeta = F((B / A + D(t) / Q) * D(0.25))
    eta = (((zeta + zeta) * c) * co) / b + F(0.5)
    h = eta * F(0.5)
    n = (b * c) * co
    mu = F((D(h) + B / (D(4) * A)) - D(n) / (A + A))
    nu = (mu + mu) - zeta
    rho = F(D(1) - (D(zeta) * A) / B)
    g = F(4) * nu - F(1)
    d = (b + b) * co
    omega = F(((D(g) - (B * Q) / A) * D(c)) / D(d))
    delta = ((((zeta * c) * co) / b) + omega * F(0.5)) - F(0.25)
    return {"zeta": zeta, "eta": eta, "mu": mu, "nu": nu, "rho": rho, "omega": omega,
            "delta": delta}


# The published point tables, one point per line: label, k1, k2, k3.
MCL = """
Γ  0    0      0
A  1/2  1/2    0
C  0    1/2    1/2
D  1/2  0      1/2
D1 1/2  0      -1/2
E  1/2  1/2    1/2
H  0    eta    1-nu
H1 0    1-eta  nu
H2 0    eta    -nu
M  1/2  eta    1-nu
M1 1/2  1-eta  nu
M2 1/2  eta    -nu
X  0    1/2    0
Y  0    0      1/2
Y1 0    0      -1/2
Z  1/2  0      0
"""
MCLC1 = """
Γ  0      0      0
N  1/2    0      0
N1 0      -1/2   0
F  1-zeta 1-zeta 1-eta
F1 zeta   zeta   eta
F2 -zeta  -zeta  1-eta
I  phi    1-phi  1/2
I1 1-phi  phi-1  1/2
L  1/2    1/2    1/2
M  1/2    0      1/2
X  1-psi  psi-1  0
X1 psi    1-psi  0
X2 psi-1  -psi   0
Y  1/2    1/2    0
Y1 -1/2   -1/2   0
Z  0      0      1/2
"""
F3 = "F3 1-zeta -zeta 1-eta"
MCLC2 = "\n".join(MCLC1.strip().splitlines()[:6] + [F3] + MCLC1.strip().splitlines()[6:])
MCLC34 = """
Γ  0      0      0
F  1-phi  1-phi  1-psi
F1 phi    phi-1  psi
F2 1-phi  -phi   1-psi
H  zeta   zeta   eta
H1 1-zeta -zeta  1-eta
H2 -zeta  -zeta  1-eta
I  1/2    -1/2   1/2
M  1/2    0      1/2
N  1/2    0      0
N1 0      -1/2   0
X  1/2    -1/2   0
Y  mu     mu     delta
Y1 1-mu   -mu    -delta
Y2 -mu    -mu    -delta
Y3 mu     mu-1   delta
Z  0      0      1/2
"""
MCLC5 = """
Γ  0      0      0
F  nu     nu     omega
F1 1-nu   1-nu   1-omega
F2 nu     nu-1   omega
H  zeta   zeta   eta
H1 1-zeta -zeta  1-eta
H2 -zeta  -zeta  1-eta
I  rho    1-rho  1/2
I1 1-rho  rho-1  1/2
L  1/2    1/2    1/2
M  1/2    0      1/2
N  1/2    0      0
N1 0      -1/2   0
X  1/2    -1/2   0
Y  mu     mu     delta
Y1 1-mu   -mu    -delta
Y2 -mu    -mu    -delta
Y3 mu     mu-1   delta
Z  0      0      1/2
"""


def _table(text):
    return [line.split()[1:] for line in text.strip().splitlines()]


VARIANTS = {  # code: (name, parameters, table)
    15: ("MCL", mcl_parameters, _table(MCL)),
    16: ("MCLC1", mclc12_parameters, _table(MCLC1)),
    17: ("MCLC2", mclc12_parameters, _table(MCLC2)),
    18: ("MCLC3", mclc34_parameters, _table(MCLC34)),
    19: ("MCLC4", mclc34_parameters, _table(MCLC34)),
    20: ("MCLC5", mclc5_parameters, _table(MCLC5)),
}
CODES = sorted(VARIANTS)


def reference(code, a, b, c, deg):
    """(points, parameters) of the variant, evaluated as the convention's steps say."""
    _, parameters, table = VARIANTS[code]
    with np.errstate(all="ignore"):
        p = parameters(F(a), F(b), F(c), radians(deg))
        points = np.array([[entry(t, p) for t in row] for row in table], dtype=F)
    return points, p


def where(code):
    """Where each parameter appears bare in the table: {name: (point, coordinate)}."""
    out = {}
    for i, row in enumerate(VARIANTS[code][2]):
        for j, t in enumerate(row):
            if t not in CONSTANTS and t.isalpha():
                out.setdefault(t, (i, j))
    return out


def kp(code, a, b, c, deg, p4=0.0):
    return np.asarray(vorzi.kp(float(code), float(a), float(b), float(c), float(p4), float(deg)), F)


def near(x, text):
    """x agrees with the printed decimal to the digits printed (half a unit in the last)."""
    half = Decimal(5).scaleb(Decimal(text).as_tuple().exponent - 1)
    assert abs(Decimal(float(x)) - Decimal(text)) <= half, (float(x), text)


def exact(x, text):
    """x is the float32 that the printed nine-digit decimal names, bit for bit."""
    assert bits(x) == bits(f32(float(text))), (float(x), text)


def _expect(x, e, check=near):
    """e: a float compared by bits (NaN as NaN), a printed decimal, or a predicate."""
    if callable(e):
        assert e(float(x)), float(x)
    elif isinstance(e, str):
        check(x, e)
    else:
        assert_bits_equal(x, e)


def test_reference_takes_the_module_angle_and_the_platform_sine():
    assert bits(radians(70)) == 0x3F9C61A9
    assert bits(radians(90)) == 0x3FC90FDA
    assert bits(radians(180)) == 0x40490FDA
    s, c = sincos(radians(90))
    assert s == F(1) and F(0) < c < F(1e-7)


# ---------------------------------------------------------------------------
# Worked examples. The numbers are the convention's worked examples: those at 70 degrees
# are printed to seven digits, those at 65 and 50 degrees are float32 values printed to
# nine digits and resting on the sine and cosine printed with them.

MCLC1_70 = {"zeta": "0.5062935", "eta": "1.059448", "psi": "0.5472937", "phi": "0.5902121"}
MCLC34_65 = {"mu": "0.361111104", "delta": "0.187830389", "zeta": "0.351157606",
             "eta": "1.09362268", "phi": "0.628935456", "psi": "0.717961907"}
MCLC34_65_POINTS = {1: ("0.371064544", "0.371064544", "0.282038093"),
                    5: ("0.648842394", "-0.351157606", "-0.0936226845")}
WORKED = [
    pytest.param(15, (NAN, 1.3, 2.1), 70, None,
                 {"eta": "0.4463496", "nu": "0.2533944"},
                 {6: (0.0, "0.4463496", "0.7466056"), 7: (0.0, "0.5536504", "0.2533944")},
                 id="MCL-70deg"),
    pytest.param(16, (1.1, 1.3, 2.1), 70, None, MCLC1_70,
                 {3: ("0.4937065", "0.4937065", "-0.0594485"),
                  10: ("0.4527063", "-0.4527063", 0.0)},
                 id="MCLC1-70deg"),
    pytest.param(17, (1.1, 1.3, 2.1), 70, None, MCLC1_70,
                 {6: ("0.4937065", "-0.5062935", "-0.0594485")},
                 id="MCLC2-70deg-F3"),
    pytest.param(18, (3, 2, 4), 65, ("1.13446391", "0.906307757", "0.422618359"),
                 MCLC34_65, MCLC34_65_POINTS, id="MCLC3-65deg"),
    pytest.param(19, (3, 2, 4), 65, ("1.13446391", "0.906307757", "0.422618359"),
                 MCLC34_65, MCLC34_65_POINTS, id="MCLC4-65deg"),
    pytest.param(20, (2, 2.5, 4), 50, ("0.872664571", "0.766044378", "0.642787635"),
                 {"zeta": "0.645496011", "eta": "1.82773387", "mu": "0.501007378",
                  "nu": "0.356518745", "rho": "0.586882532", "omega": "-0.610886037",
                  "delta": "0.108423918"},
                 {2: ("0.643481255", "0.643481255", "1.6108861"),
                  8: ("0.413117468", "-0.413117468", 0.5),
                  17: ("0.501007378", "-0.498992622", "0.108423918")},
                 id="MCLC5-50deg"),
]


@pytest.mark.parametrize("code, abc, deg, trig, params, points", WORKED)
def test_worked_example(code, abc, deg, trig, params, points):
    got = kp(code, *abc, deg)
    assert_bits_equal(got, reference(code, *abc, deg)[0])
    check = near
    if trig is not None:
        alpha = radians(deg)
        exact(alpha, trig[0])
        s, c = sincos(alpha)
        # The nine-digit values hold bit for bit where the platform's sine and cosine are
        # the ones printed; otherwise only to the digits a last-bit difference leaves.
        if bits(s) == bits(f32(float(trig[1]))) and bits(c) == bits(f32(float(trig[2]))):
            check = exact
        else:
            check = lambda x, text: near(x, f"{float(text):.5e}")  # noqa: E731
    for name, text in params.items():
        check(got[where(code)[name]], text)
    for i, es in points.items():
        for j, e in enumerate(es):
            _expect(got[i, j], e, check)


# ---------------------------------------------------------------------------
# Degenerate input. Expected parameters: a float is compared by bits (NaN as NaN), a
# string to its printed digits, a callable is a predicate on the float32 value.


def next_below(v):
    return from_bits(int(bits(v)) - 1)


def next_above(v):
    return from_bits(int(bits(v)) + 1)


NZ = from_bits(0x80000000)  # -0.0
MCLC5_PARAMS = "zeta eta mu nu rho omega delta".split()

DEGENERATE = [
    pytest.param(15, (1, 1, 2), 0, {"eta": INF, "nu": -INF},
                 {6: (0, INF, INF), 7: (0, -INF, -INF), 8: (0, INF, INF),
                  9: (0.5, INF, INF), 10: (0.5, -INF, -INF), 11: (0.5, INF, INF)},
                 id="MCL-alpha0-b<c"),
    pytest.param(15, (1, 2, 1), 0, {"eta": -INF, "nu": INF}, {7: (0, INF, INF)},
                 id="MCL-alpha0-b>c"),
    pytest.param(15, (1, 2, 2), 0, {"eta": NAN, "nu": NAN}, {6: (0, NAN, NAN)},
                 id="MCL-alpha0-b=c"),
    pytest.param(15, (1, 1, 2), 90, {"eta": "0.49999997", "nu": "0.49999991"}, {},
                 id="MCL-90deg"),
    pytest.param(15, (1, 0, 2), 70, {"eta": "0.566237", "nu": -INF}, {8: (0, "0.566237", INF)},
                 id="MCL-b=0"),
    pytest.param(15, (1, 1, 0), 70, {"eta": -INF, "nu": NAN}, {}, id="MCL-c=0"),
    pytest.param(15, (1, NAN, 2), 70, {"eta": NAN, "nu": NAN}, {}, id="MCL-b-nan"),
    pytest.param(15, (1, 1, 2), NAN, {"eta": NAN, "nu": NAN}, {}, id="MCL-angle-nan"),
    pytest.param(16, (1, 1, 1), 0, {"zeta": INF, "eta": INF, "psi": -INF, "phi": NAN},
                 {3: (-INF, -INF, -INF), 4: (INF, INF, INF), 6: (NAN, NAN, 0.5),
                  7: (NAN, NAN, 0.5), 10: (INF, -INF, 0), 11: (-INF, INF, 0)},
                 id="MCLC1-alpha0"),
    pytest.param(16, (1, 3, 1), 0, {"zeta": -INF, "eta": -INF, "psi": -INF, "phi": NAN}, {},
                 id="MCLC1-alpha0-b/c>2"),
    pytest.param(16, (1, 2, 1), 0, {"zeta": NAN, "eta": NAN, "psi": -INF, "phi": NAN}, {},
                 id="MCLC1-alpha0-b/c=2"),
    pytest.param(17, (1, 1, 1), 0, {"zeta": INF, "eta": INF, "psi": -INF, "phi": NAN},
                 {6: (-INF, -INF, -INF)}, id="MCLC2-alpha0-F3"),
    pytest.param(16, (1, 1, 1), 90, {"zeta": next_below(0.5), "eta": next_above(0.5), "psi": 0.5,
                                     "phi": 0.5}, {}, id="MCLC1-90deg"),
    pytest.param(16, (1, 0, 1), 70, {"zeta": "0.566237", "eta": INF, "psi": -INF, "phi": NAN},
                 {}, id="MCLC1-b=0"),
    pytest.param(16, (1, 1, 0), 70, {"zeta": -INF, "eta": NAN, "phi": INF}, {},
                 id="MCLC1-c=0"),
    pytest.param(16, (NAN, 1, 1), 70, {"psi": NAN, "phi": NAN, "zeta": math.isfinite,
                                       "eta": math.isfinite}, {}, id="MCLC1-a-nan"),
    pytest.param(18, (3, 2, 4), 90, {"delta": "3.3554624e-08", "eta": "0.500000119",
                                     **{n: math.isfinite for n in ("mu", "zeta", "phi", "psi")}},
                 {}, id="MCLC3-90deg"),
    pytest.param(18, (3, 0, 4), 65, {"mu": 0.25, "delta": 0.0, "eta": INF, "psi": INF},
                 {12: (0.25, 0.25, 0.0), 13: (0.75, -0.25, NZ), 14: (-0.25, -0.25, NZ),
                  15: (0.25, -0.75, 0.0)}, id="MCLC3-b=0"),
    pytest.param(18, (0, 2, 4), 65, {"mu": INF, "delta": INF, "zeta": INF, "eta": INF,
                                     "phi": NAN, "psi": NAN}, {}, id="MCLC3-a=0"),
    pytest.param(18, (3, 2, 4), 0, {"mu": "0.361111104", "delta": math.isfinite,
                                    "zeta": INF}, {}, id="MCLC3-alpha0"),
    pytest.param(19, (3, 2, 2), 0, {"mu": math.isfinite, "zeta": NAN, "eta": NAN}, {},
                 id="MCLC4-alpha0-b=c"),
    pytest.param(18, (3, 2, NAN), 65, {"mu": "0.361111104", "delta": NAN, "zeta": NAN,
                                       "eta": NAN, "phi": NAN, "psi": NAN}, {},
                 id="MCLC3-c-nan-mu-stays"),
    pytest.param(20, (2, 2.5, 4), 0, {"zeta": INF}, {}, id="MCLC5-alpha0"),
    pytest.param(20, (2, 2, 2), 0, {"zeta": NAN, "rho": NAN}, {}, id="MCLC5-alpha0-b=c"),
    pytest.param(20, (3, 2, 4), 90, {n: math.isfinite for n in MCLC5_PARAMS},
                 {}, id="MCLC5-90deg"),
    pytest.param(20, (0, 0, 0), 50, {n: NAN for n in MCLC5_PARAMS},
                 {}, id="MCLC5-zero-lengths"),
    pytest.param(20, (2, 2.5, 4), NAN, {n: NAN for n in MCLC5_PARAMS},
                 {}, id="MCLC5-angle-nan"),
]


@pytest.mark.parametrize("code, abc, deg, params, points", DEGENERATE)
def test_degenerate_input(code, abc, deg, params, points):
    got = kp(code, *abc, deg)
    assert_bits_equal(got, reference(code, *abc, deg)[0])
    for name, e in params.items():
        _expect(got[where(code)[name]], e)
    for i, es in points.items():
        for j, e in enumerate(es):
            _expect(got[i, j], e)
    for i, row in enumerate(VARIANTS[code][2]):
        for j, t in enumerate(row):
            if t in CONSTANTS:
                assert bits(got[i, j]) == bits(CONSTANTS[t]), (i, j)


# ---------------------------------------------------------------------------
# Seeded random input, compared by bits with the reference for all six tables.


def _inputs():
    rng = np.random.default_rng(0x6D636C63)
    n = 250
    ordinary = np.column_stack([rng.uniform(0.2, 12.0, (n, 3)), rng.uniform(0.5, 179.5, n)])
    sign = rng.choice([-1.0, 1.0], (n, 3))
    wide = np.column_stack([sign * 10.0 ** rng.uniform(-20, 20, (n, 3)), rng.uniform(-720, 720, n)])
    lengths = [0.0, -0.0, 1.0, 2.0, -1.5, 1e-30, 3e38, INF, -INF, NAN]
    angles = [0.0, -0.0, 90.0, 180.0, 270.0, 360.0, 65.0, 1e-30, INF, NAN]
    pick = np.column_stack([rng.choice(lengths, (n, 3)), rng.choice(angles, n)])
    mix = np.where(rng.random((n, 4)) < 0.5, pick, ordinary[rng.permutation(n)])
    rows = np.concatenate([ordinary, wide, pick, mix]).astype(F)
    worked = [(1.1, 1.3, 2.1, 70), (3, 2, 4, 65), (2, 2.5, 4, 50), (3, 2, 4, 90), (1, 1, 1, 0)]
    return [tuple(float(v) for v in r) for r in np.concatenate([np.array(worked, F), rows])]


INPUTS = _inputs()


@pytest.mark.parametrize("code", CODES, ids=lambda c: VARIANTS[c][0])
def test_random_input_agrees_with_reference_by_bits(code):
    bad = []
    for a, b, c, deg in INPUTS:
        got, ref = kp(code, a, b, c, deg), reference(code, a, b, c, deg)[0]
        same = (bits(got) == bits(ref)) | (np.isnan(got) & np.isnan(ref))
        if got.shape != ref.shape or not same.all():
            bad.append((a, b, c, deg))
    assert not bad, f"{len(bad)} of {len(INPUTS)} inputs differ, first: {bad[:3]}"


# ---------------------------------------------------------------------------
# Invariants between the tables, over the same inputs.


def _raw(x):
    return bits(x).tolist()


def _mclc4_is_mclc3(a, b, c, deg):
    assert _raw(kp(19, a, b, c, deg)) == _raw(kp(18, a, b, c, deg))


def _mclc2_is_mclc1_with_f3(a, b, c, deg):
    one, two = kp(16, a, b, c, deg), kp(17, a, b, c, deg)
    assert _raw(np.delete(two, 6, axis=0)) == _raw(one)
    assert _raw(two[6]) == _raw([one[3, 0], one[5, 0], one[3, 2]])  # 1-zeta, -zeta, 1-eta


def _point_counts(a, b, c, deg):
    assert [len(vorzi.kp(k, a, b, c, 0.0, deg)) for k in CODES] == [16, 16, 17, 17, 17, 19]


def _constant_points_exact(a, b, c, deg):
    for code in CODES:
        got = kp(code, a, b, c, deg)
        for i, row in enumerate(VARIANTS[code][2]):
            for j, t in enumerate(row):
                if t in CONSTANTS:
                    assert bits(got[i, j]) == bits(CONSTANTS[t]), (code, i, j)


def _unused_parameters_ignored(a, b, c, deg):
    # Code 15 takes no a; none of the six takes the rhombohedral angle p4.
    assert _raw(kp(15, NAN, b, c, deg, p4=NAN)) == _raw(kp(15, -7.0, b, c, deg, p4=123.0))
    for code in CODES[1:]:
        assert _raw(kp(code, a, b, c, deg, p4=NAN)) == _raw(kp(code, a, b, c, deg, p4=-45.0))


@pytest.mark.parametrize(
    "invariant",
    [
        pytest.param(_mclc4_is_mclc3, id="mclc4-equals-mclc3"),
        pytest.param(_mclc2_is_mclc1_with_f3, id="mclc2-is-mclc1-with-F3-at-6"),
        pytest.param(_point_counts, id="counts-16-16-17-17-17-19"),
        pytest.param(_constant_points_exact, id="constant-points-exact"),
        pytest.param(_unused_parameters_ignored, id="mcl-ignores-a-all-ignore-p4"),
    ],
)
def test_invariant(invariant):
    for row in INPUTS:
        try:
            invariant(*row)
        except AssertionError as e:
            raise AssertionError(f"input (a, b, c, degrees) = {row}: {e}") from e
