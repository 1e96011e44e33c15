"""The Python-level timings under pytest-benchmark, for its history and comparison tools:

    pip install ".[bench]" && python -m pytest bench -m bench

Not collected by the default test run. Figures are printed, never asserted; the
one-table report with floors, peers and ratios is bench/run.py.
"""

import os
import sys

import numpy as np
import pytest

import vorzi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plainpy  # noqa: E402
from cases import CASES  # noqa: E402

pytest.importorskip("pytest_benchmark")
pytestmark = pytest.mark.bench

BY_CODE = [pytest.param(row, id=name) for _, name, row in CASES]


@pytest.mark.parametrize("row", BY_CODE)
@pytest.mark.parametrize("fn", [vorzi.kp, vorzi.kpuni, plainpy.kp], ids=["kp", "kpuni", "plain"])
def test_scalar_forms(benchmark, fn, row):
    benchmark(fn, *(float(x) for x in row))


@pytest.mark.parametrize("row", BY_CODE)
def test_kpeuni(benchmark, row):
    benchmark(vorzi.kpeuni, np.array([row], dtype=np.float64))


@pytest.mark.parametrize("m", [1, 1000])
def test_kps(benchmark, m):
    base = np.array([row for _, _, row in CASES], dtype=np.float64)
    benchmark(vorzi.kps, np.ascontiguousarray(base[np.arange(m) % len(base)]))
