"""classify and classify_many over any input, derandomised like test_properties.py:
random cells and raw float64 bit patterns never crash or hang, an error is always a
ValueError, every cell that classifies satisfies the record's identities, and the batch
form agrees with classify cell by cell.
"""

import math
import os
import struct

import numpy as np
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import lattices as L
import vorzi
from conftest import assert_bits_equal

EXAMPLES = int(os.environ.get("VORZI_HYPOTHESIS_EXAMPLES", "160"))
PROPERTY = settings(
    derandomize=True,
    database=None,
    max_examples=EXAMPLES,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)

EDGE = [0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, 5e-324, 1e300, 1.7976931348623157e308,
        math.inf, -math.inf, math.nan, 2.0**-1074, 1e-3, 1e3]
raw_double = st.integers(0, 2**64 - 1).map(lambda u: struct.unpack("<d", struct.pack("<Q", u))[0])
entry = st.one_of(st.sampled_from(EDGE), raw_double, st.floats(-10, 10), st.integers(-3, 3).map(float))
any_cell = st.lists(entry, min_size=9, max_size=9).map(lambda v: np.array(v).reshape(3, 3))
# ordinary cells: entries of a few units, volume at least 1e-3 of the product of the lengths
ordinary = st.lists(st.floats(-5, 5), min_size=9, max_size=9).map(lambda v: np.array(v).reshape(3, 3))


def volume_ratio(cell):
    lengths = np.prod(np.linalg.norm(cell, axis=1))
    return abs(np.linalg.det(cell)) / lengths if lengths > 0 else 0.0


def outcome(cell):
    """classify's record, or the ValueError it raised (never anything else)."""
    try:
        return vorzi.classify(cell)
    except ValueError as e:
        assert str(e), "an empty message"
        return e


@PROPERTY
@given(any_cell)
def test_any_cell_gives_a_record_or_a_value_error(cell):
    before = cell.copy()
    with np.errstate(all="ignore"):
        got = outcome(cell)
    L.assert_unchanged(cell, before)
    if not isinstance(got, ValueError):
        assert np.isfinite(cell).all()
        assert 0 <= got.code <= 24
        assert np.isfinite(got.primitive).all() and np.isfinite(got.points).all()


@PROPERTY
@given(ordinary, st.sampled_from([1e-3, 1.0, 1e3]))
def test_every_ordinary_cell_classifies_with_the_identities(cell, scale):
    lengths = np.linalg.norm(cell, axis=1)
    with np.errstate(all="ignore"):
        ratio = volume_ratio(cell)
    if not (ratio >= 1e-3 and lengths.min() >= 1e-3 * lengths.max()):
        return  # skewed or elongated beyond ordinary cells
    cell = scale * cell
    c = vorzi.classify(cell)
    L.check_record(c, cell, atol=1e-4)
    again = vorzi.classify(cell)
    assert again == c


@PROPERTY
@given(st.lists(st.one_of(any_cell, ordinary), min_size=0, max_size=10))
def test_classify_many_agrees_with_classify_cell_by_cell(cells):
    batch = np.array(cells).reshape(-1, 3, 3)
    before = batch.copy()
    with np.errstate(all="ignore"):
        codes, rows = vorzi.classify_many(batch)
    L.assert_unchanged(batch, before)
    assert codes.dtype == np.int32 and rows.dtype == np.float32
    assert codes.shape == (len(batch),) and rows.shape == (len(batch), 6)
    for i, cell in enumerate(batch):
        with np.errstate(all="ignore"):
            got = outcome(cell)
        if isinstance(got, ValueError):
            assert codes[i] == -1
            assert_bits_equal(rows[i], [-1] + [math.nan] * 5)
        else:
            assert codes[i] == got.code
            assert_bits_equal(rows[i], got.row)


fraction = st.one_of(st.floats(-2, 2), st.sampled_from([0.0, 0.5, 0.25, 1 / 3, -0.0, 1.0]))
atom = st.tuples(fraction, fraction, fraction)


@PROPERTY
@given(st.one_of(ordinary, any_cell), st.lists(st.tuples(atom, st.integers(1, 3)), min_size=1, max_size=4),
       st.sampled_from([1e-5, 1e-3, 0.1]))
def test_any_structure_gives_a_record_or_a_value_error(cell, atoms, symprec):
    positions = np.array([a for a, _ in atoms])
    numbers = np.array([n for _, n in atoms])
    saved = [x.copy() for x in (cell, positions, numbers)]
    try:
        with np.errstate(all="ignore"):
            c = vorzi.classify(cell, positions, numbers, symprec=symprec)
    except ValueError as e:
        assert str(e)
    else:
        assert 1 <= c.spacegroup <= 230 and c.symprec == symprec
        L.check_record(c, cell, atol=1e-2)
    for now, before in zip((cell, positions, numbers), saved):
        L.assert_unchanged(now, before)
