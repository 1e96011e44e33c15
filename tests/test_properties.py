"""Invariants over any input: every code -5..30, any float32 bit pattern for p1..p5.

kp never raises for numbers; its length depends on the code alone; the constant
coordinates of every table keep their exact bits and the coordinates built from one
parameter agree with each other; the fixed shapes and the batch forms agree with kp bit
for bit, whatever the memory order or dtype of the rows; parameters that a code does not
use, and for the squared-length tables the signs of the lengths, change nothing.
"""

import math
import os
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import vorzi
from conftest import assert_bits_equal, bits

# Deterministic: the same examples on every run, nothing stored between runs.
# VORZI_HYPOTHESIS_EXAMPLES raises the count for a deeper run by hand.
EXAMPLES = int(os.environ.get("VORZI_HYPOTHESIS_EXAMPLES", "160"))
PROPERTY = settings(
    derandomize=True,
    database=None,
    max_examples=EXAMPLES,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

# The published tables, point by point (k1 k2 k3; points separated by ";"). A number is
# an exact constant (1/3 the float32 nearest to it, -0 a negative zero); an entry with a
# parameter x is x itself, -x (sign bit flipped), 1-x, x-1, 1/2-x or 1/2+x, each one
# float32 operation on the rounded parameter. Codes outside 0..24 answer with FALLBACK.
ORCF1 = "0 0 0; 1/2 1/2+ζ ζ; 1/2 1/2-ζ 1-ζ; 1/2 1/2 1/2; 1 1/2 1/2; 0 η η; 1 1-η 1-η; 1/2 0 1/2; 1/2 1/2 0"
MCLC1 = ("0 0 0; 1/2 0 0; 0 -1/2 0; 1-ζ 1-ζ 1-η; ζ ζ η; -ζ -ζ 1-η; {}φ 1-φ 1/2; "
         "1-φ φ-1 1/2; 1/2 1/2 1/2; 1/2 0 1/2; 1-ψ ψ-1 0; ψ 1-ψ 0; ψ-1 -ψ 0; 1/2 1/2 0; "
         "-1/2 -1/2 0; 0 0 1/2")
MCLC3 = ("0 0 0; 1-φ 1-φ 1-ψ; φ φ-1 ψ; 1-φ -φ 1-ψ; ζ ζ η; 1-ζ -ζ 1-η; -ζ -ζ 1-η; "
         "1/2 -1/2 1/2; 1/2 0 1/2; 1/2 0 0; 0 -1/2 0; 1/2 -1/2 0; μ μ δ; 1-μ -μ -δ; "
         "-μ -μ -δ; μ μ-1 δ; 0 0 1/2")
TRIA = "0 0 0; 1/2 1/2 0; 0 1/2 1/2; 1/2 0 1/2; 1/2 1/2 1/2; 1/2 0 0; 0 1/2 0; 0 0 1/2"
TRIB = "0 0 0; 1/2 -1/2 0; 0 0 1/2; -1/2 -1/2 1/2; 0 -1/2 1/2; 0 -1/2 0; 1/2 0 0; -1/2 0 1/2"
TABLES = {
    0: "0 0 0; 0 1/2 0; 1/2 1/2 1/2; 1/2 1/2 0",
    1: "0 0 0; 3/8 3/8 3/4; 1/2 1/2 1/2; 5/8 1/4 5/8; 1/2 1/4 3/4; 1/2 0 1/2",
    2: "0 0 0; 1/2 -1/2 1/2; 1/4 1/4 1/4; 0 0 1/2",
    3: "0 0 0; 1/2 1/2 1/2; 1/2 1/2 0; 0 1/2 1/2; 0 1/2 0; 0 0 1/2",
    4: "0 0 0; -1/2 1/2 1/2; 0 1/2 0; 1/4 1/4 1/4; 0 0 1/2; η η -η; -η 1-η η",
    5: ("0 0 0; 0 1/2 0; 1/4 1/4 1/4; -η η η; η 1-η -η; 0 0 1/2; -ζ ζ 1/2; "
        "1/2 1/2 -ζ; 1/2 1/2 -1/2"),
    6: "0 0 0; 1/2 1/2 1/2; 1/2 1/2 0; 0 1/2 1/2; 1/2 0 1/2; 1/2 0 0; 0 1/2 0; 0 0 1/2",
    7: ORCF1,
    8: ("0 0 0; 1/2 1/2-η 1-η; 1/2 1/2+η η; 1/2-δ 1/2 1-δ; 1/2+δ 1/2 δ; 1/2 1/2 1/2; "
        "1-φ 1/2-φ 1/2; φ 1/2+φ 1/2; 0 1/2 1/2; 1/2 0 1/2; 1/2 1/2 0"),
    9: ORCF1,
    10: ("0 0 0; -μ μ 1/2-δ; μ -μ 1/2+δ; 1/2-δ 1/2+δ -μ; 0 1/2 0; 1/2 0 0; 0 0 1/2; "
         "1/4 1/4 1/4; -ζ ζ ζ; ζ 1-ζ -ζ; η -η η; 1-η η -η; 1/2 1/2 -1/2"),
    11: ("0 0 0; ζ ζ 1/2; -ζ 1-ζ 1/2; 0 1/2 1/2; 0 1/2 0; -1/2 1/2 1/2; ζ ζ 0; "
         "-ζ 1-ζ 0; -1/2 1/2 0; 0 0 1/2"),
    12: "0 0 0; 0 0 1/2; 1/3 1/3 1/2; 1/3 1/3 0; 1/2 0 1/2; 1/2 0 0",
    13: ("0 0 0; η 1/2 1-η; 1/2 1-η η-1; 1/2 1/2 0; 1/2 0 0; 0 0 -1/2; η ν ν; "
         "1-ν 1-ν 1-η; ν ν η-1; 1-ν ν 0; ν 0 -ν; 1/2 1/2 1/2"),
    14: "0 0 0; 1/2 -1/2 0; 1/2 0 0; 1-ν -ν 1-ν; ν ν-1 ν-1; η η η; 1-η -η -η; 1/2 -1/2 1/2",
    15: ("0 0 0; 1/2 1/2 0; 0 1/2 1/2; 1/2 0 1/2; 1/2 0 -1/2; 1/2 1/2 1/2; 0 η 1-ν; "
         "0 1-η ν; 0 η -ν; 1/2 η 1-ν; 1/2 1-η ν; 1/2 η -ν; 0 1/2 0; 0 0 1/2; 0 0 -1/2; "
         "1/2 0 0"),
    16: MCLC1.format(""),
    17: MCLC1.format("1-ζ -ζ 1-η; "),
    18: MCLC3,
    19: MCLC3,
    20: ("0 0 0; ν ν ω; 1-ν 1-ν 1-ω; ν ν-1 ω; ζ ζ η; 1-ζ -ζ 1-η; -ζ -ζ 1-η; ρ 1-ρ 1/2; "
         "1-ρ ρ-1 1/2; 1/2 1/2 1/2; 1/2 0 1/2; 1/2 0 0; 0 -1/2 0; 1/2 -1/2 0; μ μ δ; "
         "1-μ -μ -δ; -μ -μ -δ; μ μ-1 δ; 0 0 1/2"),
    21: TRIA,
    22: TRIB,
    23: TRIA,
    24: TRIB,
}
FALLBACK = "0 0 0; 0 -0 0"

# The parameters p1..p5 that each code passes on to its table; the others are ignored.
USED = {
    **dict.fromkeys([0, 1, 2, 3, 6, 12, 21, 22, 23, 24], ()),
    4: (1, 3), 5: (1, 3), 7: (1, 2, 3), 8: (1, 2, 3), 9: (1, 2, 3), 10: (1, 2, 3),
    11: (1, 2), 13: (4,), 14: (4,), 15: (2, 3, 5),
    **dict.fromkeys([16, 17, 18, 19, 20], (1, 2, 3, 5)),
}

ONE, HALF = np.float32(1), np.float32(0.5)
DERIVED = {
    "{}": lambda x: x,
    "-{}": lambda x: -x,
    "1-{}": lambda x: ONE - x,
    "{}-1": lambda x: x - ONE,
    "1/2-{}": lambda x: HALF - x,
    "1/2+{}": lambda x: x + HALF,
}


def parse(table):
    """[(point, axis, entry)] for one table; entry a float32 constant or a str."""
    entries = []
    for i, point in enumerate(table.split(";")):
        for axis, token in enumerate(point.split()):
            if token == "-0":
                entries.append((i, axis, np.float32(-0.0)))
            elif any(ch.isalpha() for ch in token):
                entries.append((i, axis, token))
            else:
                entries.append((i, axis, np.float32(float(Fraction(token)))))
    return entries


LAYOUT = {code: parse(table) for code, table in TABLES.items()}
FALLBACK_LAYOUT = parse(FALLBACK)


def code_of(p0):
    """The table code that p0 (a float32) selects, or None for the fallback."""
    x = float(p0)
    if math.isnan(x) or not -(2.0**31) <= x < 2.0**31:
        return None
    code = math.trunc(x)
    return code if 0 <= code <= 24 else None


def layout(p0):
    code = code_of(p0)
    return FALLBACK_LAYOUT if code is None else LAYOUT[code]


def as_float32(us):
    """float32 values from their bit patterns."""
    return np.array(us, dtype=np.uint32).view(np.float32)


def to_bits(x):
    """The bit pattern of the float32 nearest to x."""
    return int(np.array([x], np.float32).view(np.uint32)[0])


# Raw float32 bit patterns, weighted toward the values where formulas degenerate and
# toward ordinary lattice lengths and angles, where parameters are finite.
EDGE_BITS = [
    0x00000000, 0x80000000,  # +0, -0
    0x00000001, 0x80000001, 0x007FFFFF, 0x00800000,  # subnormals, smallest normal
    0x7F7FFFFF, 0xFF7FFFFF, 0x5F800000, 0x1F800000,  # largest finite, 2^64, 2^-64
    0x7F800000, 0xFF800000,  # infinities
    0x7FC00000, 0xFFC00000, 0x7FC00001, 0x7FBFFFFF, 0x7F800001, 0xFFFFFFFF,  # NaNs
    0x3F800000, 0xBF800000, 0x3F000000, 0x40000000,  # 1, -1, 1/2, 2
    0x42B40000, 0x43340000, 0x42F00000, 0x42820000,  # 90, 180, 120, 65 degrees
]
raw = st.one_of(
    st.sampled_from(EDGE_BITS),
    st.integers(0, 2**32 - 1),
    st.floats(-200.0, 200.0, width=32).map(to_bits),
    st.floats(0.25, 8.0, width=32).map(to_bits),
)
five = st.tuples(raw, raw, raw, raw, raw)
CODES = range(-5, 31)


def p0_for(code, drop):
    """A p0 that truncates to code: the code and a fraction away from zero, which
    truncation drops; for code 0 also -0.0 and -0.25, which select code 0 too."""
    if code == 0 and drop < 0.5:
        return to_bits(-drop)
    return to_bits(code - drop if code < 0 else code + drop)


drops = st.sampled_from([0.0, 0.25, 0.5, 0.75, 0.999])


def kp_of(row):
    """kp of a float32 row, its result as a (n, 3) float32 array."""
    return np.array(vorzi.kp(*(float(v) for v in row)), dtype=np.float32).reshape(-1, 3)


def check_table(row, points):
    """The constant entries of row's table hold their exact bits; the entries built
    from one parameter are the float32 operations on that parameter's value."""
    entries = layout(row[0])
    assert points.shape == (max(e[0] for e in entries) + 1, 3)
    symbols = {}
    for i, axis, entry in entries:
        if isinstance(entry, str):
            symbols.setdefault(entry.strip("-+1/2"), []).append((i, axis, entry))
        else:
            assert bits(points[i, axis]) == bits(entry), (i, axis, points[i, axis], entry)
    with np.errstate(all="ignore"):
        for name, uses in symbols.items():
            plain = [points[i, axis] for i, axis, e in uses if e == name]
            for i, axis, entry in uses:
                form = DERIVED[entry.replace(name, "{}", 1)]
                if plain:
                    assert_bits_equal(points[i, axis], form(plain[0]))
                same = [points[j, b] for j, b, e in uses if e == entry]
                assert_bits_equal(same, [same[0]] * len(same))


PER_CODE = settings(PROPERTY, max_examples=max(10, EXAMPLES // 4))


@pytest.mark.parametrize("code", CODES, ids=lambda c: f"code={c}")
@PER_CODE
@given(drop=drops, params=five, others=five)
def test_every_form_keeps_the_table_for_any_numbers(code, drop, params, others):
    row = as_float32([p0_for(code, drop), *params])
    assert code_of(row[0]) == (code if 0 <= code <= 24 else None)
    points = kp_of(row)
    check_table(row, points)
    assert_bits_equal(kp_of(row), points)  # a second call gives the same bits
    if hasattr(vorzi, "labels"):
        assert len(vorzi.labels(float(row[0]))) == len(points)

    # The parameters that the code does not pass on change nothing, whatever they hold.
    other = row.copy()
    for j, u in zip(range(1, 6), others):
        if j not in USED.get(code, ()):
            other[j] = as_float32([u])[0]
    assert_bits_equal(kp_of(other), points)

    # The fixed shapes: kp's points, then positive zeros up to 20.
    expected = np.zeros((20, 3), np.float32)
    expected[: len(points)] = points
    assert_bits_equal(np.array(vorzi.kpuni(*(float(v) for v in row)), np.float32), expected)
    with np.errstate(invalid="ignore"):  # a signalling NaN widened to float64
        wide = row.astype(np.float64)
    for form in (row, row.reshape(1, 6), wide, row.tolist()):
        matrix = vorzi.kpeuni(form)
        assert matrix.dtype == np.float32 and matrix.shape == (3, 20)
        assert_bits_equal(matrix, expected.T)


@PROPERTY
@given(st.tuples(raw, raw, raw, raw, raw, raw))
def test_any_p0_selects_the_table_of_its_truncation(row_u):
    row = as_float32(row_u)
    check_table(row, kp_of(row))


def views(rows):
    """The same float32 rows in several memory orders, strides and dtypes."""
    m = len(rows)
    big = np.full((2 * m + 1, 13), np.nan, np.float32)
    big[1::2, 1::2] = rows  # every other row and column of a bigger array
    reversed_ = np.ascontiguousarray(rows[::-1])[::-1]
    yield "float32-C", np.ascontiguousarray(rows)
    yield "float32-F", np.asfortranarray(rows)
    with np.errstate(invalid="ignore"):  # a signalling NaN widened to float64
        wide = rows.astype(np.float64)
    yield "float64-C", wide
    yield "float64-F", np.asfortranarray(wide)
    yield "strided", big[1::2, 1::2]
    yield "reversed", reversed_
    yield "transposed", np.ascontiguousarray(rows.T).T


row_bits = st.tuples(st.one_of(st.builds(p0_for, st.sampled_from(CODES), drops), raw),
                     raw, raw, raw, raw, raw)


@PROPERTY
@given(st.lists(row_bits, min_size=1, max_size=12))
def test_batches_agree_with_kp_in_any_layout(rows_u):
    rows = as_float32(rows_u).reshape(-1, 6)
    expected = [vorzi.kpeuni(r) for r in rows]
    for i, r in enumerate(rows):
        n = len(kp_of(r))
        assert_bits_equal(expected[i][:, :n].T, kp_of(r))
    for name, src in views(rows):
        before = src.copy()
        out = vorzi.kps(src)
        assert len(out) == len(rows), name
        for got, want in zip(out, expected):
            assert got.dtype == np.float32 and got.shape == (3, 20)
            assert_bits_equal(got, want)
        if hasattr(vorzi, "kpstack"):
            assert_bits_equal(vorzi.kpstack(src), np.stack(expected))
        assert_bits_equal(src, before)


# Doubles of any size and precision: kps rounds float64 rows as kp rounds its arguments.
any_double = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True),
    st.floats(-3.5e38, 3.5e38),
    st.floats(-1e-38, 1e-38),
)
double_row = st.tuples(
    st.integers(-5, 30).map(float) | any_double, any_double, any_double, any_double,
    any_double, any_double,
)


@PROPERTY
@given(st.lists(double_row, min_size=1, max_size=8))
def test_float64_rows_round_as_kp_arguments_do(rows_d):
    src = np.array(rows_d, dtype=np.float64)
    with np.errstate(all="ignore"):  # NumPy reports float32 overflow of the cast
        out = vorzi.kps(src)
    for got, r in zip(out, rows_d):
        points = np.array(vorzi.kp(*r), dtype=np.float32).reshape(-1, 3)
        assert_bits_equal(got[:, : len(points)].T, points)
        assert not got[:, len(points):].view(np.uint32).any()


SIGN = np.uint32(0x80000000)


# Codes 4-11 use only squares of a, b and c; codes 16-20 use a only squared (b and c
# enter linearly there); code 15 does not use a at all.
@pytest.mark.parametrize(
    "code, lengths",
    [pytest.param(code, (1, 2, 3), id=f"code={code}-a,b,c") for code in range(4, 12)]
    + [pytest.param(code, (1,), id=f"code={code}-a") for code in range(15, 21)],
)
@PER_CODE
@given(params=five, mask=st.integers(1, 7))
def test_sign_of_a_squared_length_never_matters(code, lengths, params, mask):
    row = as_float32([to_bits(code), *params])
    flipped = row.view(np.uint32).copy()
    for k, j in enumerate(lengths):
        if mask & (1 << k) or len(lengths) == 1:
            flipped[j] ^= SIGN
    assert_bits_equal(kp_of(flipped.view(np.float32)), kp_of(row))


# The monoclinic tables take b and c linearly (b cos α / c), so their signs do matter.
@pytest.mark.parametrize("code", range(15, 21), ids=lambda c: f"code={c}")
@pytest.mark.parametrize("length", [2, 3], ids=["b", "c"])
def test_sign_of_b_or_c_matters_for_the_monoclinic_tables(code, length):
    row = np.array([code, 3, 2, 4, 0, 65], np.float32)
    flipped = row.copy()
    flipped[length] = -flipped[length]
    assert not np.array_equal(bits(kp_of(flipped)), bits(kp_of(row)))
