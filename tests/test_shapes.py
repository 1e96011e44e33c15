"""The fixed shapes: kpuni (20 points), kpeuni (3x20 array) and kps (one array per row)."""

import math

import numpy as np
import pytest

import vorzi
from conftest import assert_bits_equal, bits
from test_cubic import CUB, FCC, bct1_eta, bct1_points, bct2_points
from test_dispatch import FALLBACK

F = np.float32
NAN = math.nan

# Point counts of the variant code table; every other code gives the two fallback points.
COUNTS = [4, 6, 4, 6, 7, 9, 8, 9, 11, 9, 13, 10, 6, 12, 8, 16, 16, 17, 17, 17, 19, 8, 8, 8, 8]
CODES = range(-2, 27)
LATTICE = (1.1, 1.7, 2.9, 70.0, 80.0)


def count(code):
    return COUNTS[code] if 0 <= code < len(COUNTS) else 2


def padded(points):
    """points followed by (+0, +0, +0) up to 20, as a (20, 3) float32 array."""
    out = np.zeros((20, 3), np.float32)
    out[: len(points)] = np.asarray(points, np.float32)
    return out


@pytest.mark.parametrize("code", CODES, ids=lambda c: f"code={c}")
def test_kpuni_is_kp_padded_with_positive_zeros(code):
    points = vorzi.kpuni(code, *LATTICE)
    assert type(points) is list and len(points) == 20
    assert all(type(p) is list and len(p) == 3 for p in points)
    assert all(type(x) is float for p in points for x in p)
    n = count(code)
    assert len(vorzi.kp(code, *LATTICE)) == n
    assert_bits_equal(points[:n], vorzi.kp(code, *LATTICE))
    assert not bits(points[n:]).any()  # +0 bits, not -0


@pytest.mark.parametrize("code", CODES, ids=lambda c: f"code={c}")
def test_kpeuni_column_i_is_point_i_of_kpuni(code):
    row = np.array([code, *LATTICE], np.float32)
    assert_bits_equal(vorzi.kpeuni(row).T, vorzi.kpuni(*row.tolist()))


ROW = [4, 2, 9, 1.5, 0, 0]  # code 4, a = 2, c = 1.5: eta = 0.390625
BCT1_ROW = padded(bct1_points(0.390625))


def _strided():
    big = np.full((3, 12), NAN)
    big[1, ::2] = ROW
    return big[1:2, ::2]


# Inputs that kpeuni takes, and the points they give.
KPEUNI_ACCEPTS = [
    pytest.param(lambda: np.array([ROW], np.float32), BCT1_ROW, id="float32-(1,6)"),
    pytest.param(lambda: np.array([ROW], np.float64), BCT1_ROW, id="float64-(1,6)"),
    pytest.param(
        lambda: np.array([[4, 0.1, 9, 0.7, 0, 0]]),
        padded(bct1_points(bct1_eta(F(0.7), F(0.1)))),
        id="float64-rounded-to-float32",
    ),
    pytest.param(
        lambda: np.array([[4, 2, 9, 3, 0, 0]]), padded(bct1_points(0.8125)), id="int-(1,6)"
    ),
    pytest.param(lambda: np.array([[True] + [False] * 5]), padded(FCC), id="bool-(1,6)"),
    pytest.param(lambda: [ROW], BCT1_ROW, id="nested-list"),
    pytest.param(lambda: tuple(ROW), BCT1_ROW, id="tuple-of-6"),
    pytest.param(lambda: np.array(ROW), BCT1_ROW, id="1-d-of-6"),
    pytest.param(lambda: np.asfortranarray([ROW]), BCT1_ROW, id="fortran-(1,6)"),
    pytest.param(lambda: np.array([ROW]).T.copy().T, BCT1_ROW, id="transposed-view"),
    pytest.param(_strided, BCT1_ROW, id="strided-view"),
    pytest.param(lambda: np.array(ROW[::-1])[::-1], BCT1_ROW, id="reversed-view"),
]


@pytest.mark.parametrize("make, expected", KPEUNI_ACCEPTS)
def test_kpeuni_accepts(make, expected):
    arg = make()
    before = np.array(arg, copy=True)
    result = vorzi.kpeuni(arg)
    assert_bits_equal(result.T, expected)
    assert_bits_equal(np.asarray(arg), before)  # the source is not modified


REFUSED_FOR_BOTH = [
    pytest.param(np.zeros((6, 1)), id="(6,1)"),
    pytest.param(np.zeros((1, 5)), id="(1,5)"),
    pytest.param(np.zeros((1, 7)), id="(1,7)"),
    pytest.param(np.zeros(5), id="1-d-of-5"),
    pytest.param(np.zeros(7), id="1-d-of-7"),
    pytest.param(np.zeros(()), id="0-d"),
    pytest.param(np.zeros((1, 1, 6)), id="3-d"),
    pytest.param([], id="empty-list"),
]


@pytest.mark.parametrize(
    "arg",
    REFUSED_FOR_BOTH
    + [
        pytest.param(np.zeros((2, 6)), id="(2,6)"),
        pytest.param(np.zeros((0, 6)), id="(0,6)"),
    ],
)
def test_kpeuni_refuses(arg):
    with pytest.raises(TypeError):
        vorzi.kpeuni(arg)


def _assert_fresh_matrix(m):
    assert type(m) is np.ndarray and m.dtype == np.float32 and m.shape == (3, 20)
    assert m.flags.f_contiguous and m.strides == (4, 12)
    assert m.flags.writeable


def test_kpeuni_result_is_a_fresh_writeable_fortran_array():
    row = np.array([ROW], np.float32)
    first = vorzi.kpeuni(row)
    _assert_fresh_matrix(first)
    first[:] = 7.0
    row[0, 1] = 100.0  # neither the input nor the earlier result is kept
    second = vorzi.kpeuni(np.array([ROW], np.float32))
    assert_bits_equal(second.T, BCT1_ROW)
    assert not np.shares_memory(first, second)


ROWS = [[0, 1, 1, 1, 90, 90], ROW, [25, 1, 1, 1, 90, 90]]
ROWS_EXPECTED = [padded(CUB), BCT1_ROW, padded(FALLBACK)]


def _rows_strided():
    big = np.full((6, 12), NAN)
    big[::2, ::2] = ROWS
    return big[::2, ::2]


KPS_INPUTS = [
    pytest.param(lambda: np.array(ROWS, np.float64), id="C-order-float64"),
    pytest.param(lambda: np.array(ROWS, np.float32), id="C-order-float32"),
    pytest.param(lambda: np.asfortranarray(ROWS, np.float32), id="F-order"),
    pytest.param(_rows_strided, id="strided-view"),
    pytest.param(lambda: ROWS, id="nested-list"),
]


@pytest.mark.parametrize("make", KPS_INPUTS)
def test_kps_gives_one_array_per_row_in_order(make):
    arg = make()
    result = vorzi.kps(arg)
    assert type(result) is list and len(result) == 3
    for i, m in enumerate(result):
        _assert_fresh_matrix(m)
        assert_bits_equal(m.T, ROWS_EXPECTED[i])
        assert_bits_equal(m, vorzi.kpeuni(np.asarray(arg)[i]))
    assert not np.shares_memory(result[0], result[1])


@pytest.mark.parametrize(
    "arg",
    [
        pytest.param(np.zeros((0, 6)), id="float64"),
        pytest.param(np.zeros((0, 6), np.float32, order="F"), id="float32-F"),
    ],
)
def test_kps_of_no_rows_is_empty(arg):
    assert vorzi.kps(arg) == []


def test_kps_of_one_1d_row():
    result = vorzi.kps(np.array(ROW))
    assert len(result) == 1
    _assert_fresh_matrix(result[0])
    assert_bits_equal(result[0].T, BCT1_ROW)


@pytest.mark.parametrize(
    "arg", REFUSED_FOR_BOTH + [pytest.param(np.zeros((6, 3)), id="(6,3)")]
)
def test_kps_refuses(arg):
    with pytest.raises(TypeError):
        vorzi.kps(arg)


# Negative zeros of the fallback (point 1, k2) and of BCT2 with a = 0 (Y k1, Y1 k3).
NEGATIVE_ZERO_SOURCES = [
    pytest.param((25, 1, 1, 1, 90, 90), FALLBACK, id="fallback"),
    pytest.param((5, 0, NAN, 2, NAN, NAN), bct2_points(0.25, 0.0), id="BCT2-a=0"),
]


@pytest.mark.parametrize("params, points", NEGATIVE_ZERO_SOURCES)
def test_negative_zero_survives_into_every_shape(params, points):
    expected = padded(points)
    assert (bits(expected) == 0x80000000).any()
    assert_bits_equal(vorzi.kp(*params), points)
    assert_bits_equal(vorzi.kpuni(*params), expected)
    assert_bits_equal(vorzi.kpeuni(np.array(params)).T, expected)
    for m in vorzi.kps(np.array([params, params])):
        assert_bits_equal(m.T, expected)
