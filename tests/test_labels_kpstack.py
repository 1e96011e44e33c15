"""labels(): the names of the points; kpstack(): one float32 array for a batch."""

import threading

import numpy as np
import pytest

import vorzi
from conftest import LABELS, assert_bits_equal


@pytest.mark.parametrize("code", sorted(LABELS), ids=lambda c: f"code={c}")
def test_labels_match_the_published_tables_and_the_points(code):
    names = vorzi.labels(code)
    assert names == LABELS[code].split()
    assert len(names) == len(vorzi.kp(code, 1.1, 1.7, 2.9, 70, 80))
    assert len(set(names)) == len(names)


def test_greek_labels_are_the_greek_letters():
    assert vorzi.labels(0)[0] == "\u0393"
    assert vorzi.labels(5)[3:5] == ["\u03a3", "\u03a31"]


@pytest.mark.parametrize(
    "p0, expected",
    [
        pytest.param(4.9, LABELS[4], id="4.9-truncates"),
        pytest.param(-0.5, LABELS[0], id="-0.5-is-code-0"),
        pytest.param(-0.0, LABELS[0], id="-0.0-is-code-0"),
        pytest.param(24.99, LABELS[24], id="24.99"),
        pytest.param(24.9999999, None, id="rounds-to-25"),
        pytest.param(4.9999999, LABELS[5], id="rounds-to-5"),
        pytest.param(-1, None, id="-1"),
        pytest.param(25, None, id="25"),
        pytest.param(float("nan"), None, id="nan"),
        pytest.param(float("inf"), None, id="inf"),
        pytest.param(-float("inf"), None, id="-inf"),
        pytest.param(3e9, None, id="3e9"),
        pytest.param(True, LABELS[1], id="bool"),
    ],
)
def test_labels_select_the_code_as_kp_does(p0, expected):
    names = vorzi.labels(p0)
    assert names == (expected.split() if expected else ["", ""])
    assert len(names) == len(vorzi.kp(p0, 1, 2, 3, 4, 5))


@pytest.mark.parametrize("bad", [(), (1, 2), ("0",), (None,), (1j,)], ids=repr)
def test_labels_refuse_what_kp_refuses(bad):
    with pytest.raises(TypeError, match=r"^labels\(\): incompatible function arguments"):
        vorzi.labels(*bad)


def rows(m, seed=0):
    rng = np.random.default_rng(seed)
    r = rng.uniform(-3.0, 3.0, (m, 6))
    r[:, 0] = rng.integers(-2, 27, m)
    r[:, 4:] = rng.uniform(0.0, 180.0, (m, 2))
    r[::7, 1:4] = 0.0  # degenerate rows: infinities and NaNs
    return r


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: rows(500), id="float64-C"),
        pytest.param(lambda: np.asfortranarray(rows(500).astype(np.float32)), id="float32-F"),
        pytest.param(lambda: rows(1000)[::2], id="strided"),
        pytest.param(lambda: rows(1)[0], id="one-row-1d"),
        pytest.param(lambda: rows(3).tolist(), id="nested-list"),
        pytest.param(lambda: np.zeros((0, 6)), id="empty"),
    ],
)
def test_kpstack_equals_stacked_kps(make):
    src = make()
    out = vorzi.kpstack(src)
    expected = vorzi.kps(src)
    m = len(expected)
    assert out.shape == (m, 3, 20) and out.dtype == np.float32 and out.flags.writeable
    if m:
        assert out.strides == (240, 4, 12)
        assert_bits_equal(out, np.stack(expected))


def test_kpstack_layout_is_one_block_in_kpeuni_order():
    out = vorzi.kpstack(rows(4))
    memory_order = out.transpose(0, 2, 1)  # (m, point, coordinate), as laid out
    assert memory_order.flags.c_contiguous
    flat = memory_order.reshape(4, 60)
    for i, r in enumerate(rows(4)):
        assert_bits_equal(flat[i], vorzi.kpeuni(r).ravel(order="F"))


@pytest.mark.parametrize(
    "shape", [(6, 3), (6, 1), (2, 5), (1, 7), (5,), (2, 6, 1), ()], ids=str
)
def test_kpstack_refuses_what_kps_refuses(shape):
    with pytest.raises(TypeError):
        vorzi.kps(np.zeros(shape))
    with pytest.raises(TypeError, match=r"^kpstack\(\): incompatible function arguments"):
        vorzi.kpstack(np.zeros(shape))


def test_kpstack_releases_the_interpreter_lock():
    # While one call computes a large batch, another Python thread keeps running.
    big = np.tile(np.array([[20, 2, 2.5, 4, 90, 50]], dtype=np.float32), (2_000_000, 1))
    ticks = [0]
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            ticks[0] += 1

    t = threading.Thread(target=spin)
    t.start()
    try:
        vorzi.kpstack(big[:10])  # warm-up
        before = ticks[0]
        out = vorzi.kpstack(big)
        during = ticks[0] - before
    finally:
        stop.set()
        t.join()
    assert out.shape == (2_000_000, 3, 20)
    assert during > 1000


def test_kpstack_in_threads_equals_one_call():
    src = rows(20_000, seed=3)
    expected = vorzi.kpstack(src)
    chunks = np.array_split(src, 8)
    results = [None] * len(chunks)

    def work(i):
        results[i] = vorzi.kpstack(chunks[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(chunks))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert_bits_equal(np.concatenate(results), expected)
