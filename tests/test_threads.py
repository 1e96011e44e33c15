"""Concurrency: calls share nothing, so many threads at once get the single-thread bits."""

import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import vorzi
from conftest import assert_bits_equal

THREADS = 16


def workload(seed=7):
    """(function name, args) pairs over every code, the degenerate inputs included, and
    some refused arguments."""
    rng = np.random.default_rng(seed)
    calls = []
    for k in range(240):
        code = float(k % 31 - 3)
        lengths = rng.choice([0.0, -1.5, 1.1, 1.7, 2.9, np.inf, np.nan, 1e-30], 3)
        angles = rng.choice([0.0, 60.0, 70.0, 90.0, 120.0, 180.0, np.nan], 2)
        row = (code, *lengths, *angles)
        calls.append(("kp", row))
        calls.append(("kpuni", row))
        calls.append(("kpeuni", (np.array(row, np.float32),)))
        if hasattr(vorzi, "labels"):
            calls.append(("labels", (code,)))
    rows = rng.uniform(-3, 3, (64, 6))
    rows[:, 0] = np.arange(64) % 27 - 1
    rows[::5, 1:4] = 0.0
    for m in (0, 1, 7, 64):
        calls.append(("kps", (np.asfortranarray(rows[:m]),)))
        if hasattr(vorzi, "kpstack"):
            calls.append(("kpstack", (rows[:m],)))
    calls += [("kp", ("x", 1, 1, 1, 1, 1)), ("kpuni", (1, 2, 3)),
              ("kpeuni", (np.zeros(5),)), ("kps", (None,))]
    return calls


def run(name, args):
    """A call's result as float32 bits (or labels), or its error's type and text."""
    try:
        out = getattr(vorzi, name)(*args)
    except TypeError as e:
        return ("TypeError", str(e))
    if name == "labels":
        return tuple(out)
    if name == "kps":
        return [np.array(a) for a in out]
    return np.array(out, np.float32)


def same(got, want):
    if isinstance(want, list):
        assert len(got) == len(want)
        for g, w in zip(got, want):
            same(g, w)
    elif isinstance(want, np.ndarray):
        assert_bits_equal(got, want)
    else:
        assert got == want


@pytest.fixture
def frequent_switches():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


def test_many_threads_get_the_single_thread_results(frequent_switches):
    calls = workload()
    expected = [run(name, args) for name, args in calls]
    results = [None] * THREADS
    start = threading.Barrier(THREADS)

    def work(t):
        order = list(range(len(calls)))
        order = order[t * 37 % len(order):] + order[: t * 37 % len(order)]
        start.wait()
        out = {}
        for _ in range(3):
            for i in order:
                out.setdefault(i, []).append(run(*calls[i]))
        results[t] = out

    threads = [threading.Thread(target=work, args=(t,)) for t in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for out in results:
        assert out is not None and len(out) == len(calls)
        for i, repeats in out.items():
            for got in repeats:
                same(got, expected[i])


# A fresh interpreter in which the first NumPy conversions of the process happen in many
# threads at once: the binding library sets up its NumPy interface once, for all of them.
FIRST_USE = textwrap.dedent(
    """
    import sys, threading
    import vorzi
    assert "numpy" not in sys.modules
    rows = [[7, 1.1, 1.7, 2.9, 90, 90], [20, 2, 2.5, 4, 90, 50], [26, 0, 0, 0, 0, 0]]
    start = threading.Barrier(32)
    out = [None] * 32

    def work(t):
        start.wait()
        out[t] = (vorzi.kps(rows), vorzi.kpeuni(rows[t % 3]))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(32)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    import numpy as np
    want = [a.view(np.uint32) for a in vorzi.kps(rows)]
    for t, (batch, one) in enumerate(out):
        assert all(np.array_equal(a.view(np.uint32), w) for a, w in zip(batch, want))
        assert np.array_equal(one.view(np.uint32), want[t % 3])
    print("ok")
    """
)


def test_first_numpy_use_in_many_threads_at_once():
    done = subprocess.run([sys.executable, "-c", FIRST_USE], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"
