"""Scale-out: the functions ship to other processes by pickling and compute there the
bits of one in-process call, on a dask.distributed cluster of worker processes and in a
multiprocessing pool that spawns fresh interpreters."""

import multiprocessing
import operator
import os

import numpy as np
import pytest

import vorzi
from conftest import assert_bits_equal

WORKERS = 2
TIMEOUT = 30  # seconds, for the whole cluster's start, every computation and its close


def lattice_rows(m=4000, seed=13):
    """m rows cycling through every code and a few outside the table, random lengths and
    angles, some degenerate (zero, infinite and NaN parameters)."""
    rng = np.random.default_rng(seed)
    rows = np.empty((m, 6))
    rows[:, 0] = np.arange(m) % 27 - 1
    rows[:, 1:4] = rng.uniform(0.5, 8.0, (m, 3))
    rows[:, 4:6] = rng.uniform(20.0, 160.0, (m, 2))
    odd = rng.random((m, 5)) < 0.03
    rows[:, 1:][odd] = rng.choice([0.0, np.inf, np.nan], odd.sum())
    return rows


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("dask.distributed")
    # The scheduler's HTTP server on a free port: None does not switch it off, and two runs
    # at once would otherwise both ask for 8787 (a warning for the second).
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                  dashboard_address=":0", timeout=TIMEOUT) as cluster:
        with distributed.Client(cluster, timeout=TIMEOUT) as c:
            c.wait_for_workers(WORKERS, timeout=TIMEOUT)
            yield c


def test_cluster_runs_in_worker_processes(client):
    pids = client.run(os.getpid)
    assert len(pids) == WORKERS and os.getpid() not in pids.values()


def test_kpstack_over_blocks_on_cluster(client):
    da = pytest.importorskip("dask.array")
    rows = lattice_rows()
    chunked = da.from_array(rows, chunks=(500, 6))
    stack = chunked.map_blocks(vorzi.kpstack, dtype=np.float32,
                               chunks=(chunked.chunks[0], (3,), (20,)), new_axis=2)
    result = client.compute(stack).result(timeout=TIMEOUT)
    assert result.dtype == np.float32 and result.shape == (len(rows), 3, 20)
    assert_bits_equal(result, vorzi.kpstack(rows))


def test_kp_submitted_on_cluster(client):
    # The function itself is each task, one lattice per task.
    rows = lattice_rows(m=60)
    futures = client.map(vorzi.kp, *rows.T.tolist())
    for row, points in zip(rows, client.gather(futures, errors="raise")):
        assert_bits_equal(points, vorzi.kp(*row))


@pytest.mark.skipif(not hasattr(vorzi, "classify_many"), reason="vorzi has no classify_many")
def test_classify_many_then_kpstack_on_cluster(client):
    # Blocks of an (m, 3, 3) cell array classified on the workers, and their rows turned
    # into points there, without leaving the cluster.
    da = pytest.importorskip("dask.array")
    rng = np.random.default_rng(5)
    bases = [np.diag([1.0, 2.0, 3.0]), np.array([[0.0, 2.0, 2.0], [2.0, 0.0, 2.0], [2.0, 2.0, 0.0]]),
             np.array([[3.1, 0.0, 0.0], [-1.55, 2.6846, 0.0], [0.0, 0.0, 5.2]]),
             np.array([[-1.5, 1.5, 2.5], [1.5, -1.5, 2.5], [1.5, 1.5, -2.5]])]
    cells = np.stack([bases[i % len(bases)] * rng.uniform(0.5, 2.0) for i in range(400)])
    blocks = da.from_array(cells, chunks=(100, 3, 3)).to_delayed().ravel()
    classified = client.map(vorzi.classify_many, client.compute(list(blocks)))
    stacks = client.map(vorzi.kpstack, client.map(operator.itemgetter(1), classified))
    codes = np.concatenate([c for c, _ in client.gather(classified)])
    stack = np.concatenate(client.gather(stacks))
    expected_codes, expected_rows = vorzi.classify_many(cells)
    assert np.array_equal(codes, expected_codes) and (codes >= 0).all()
    assert_bits_equal(stack, vorzi.kpstack(expected_rows))


def test_kp_over_spawned_pool():
    rows = lattice_rows(m=200)
    with multiprocessing.get_context("spawn").Pool(WORKERS) as pool:
        results = pool.starmap_async(vorzi.kp, rows.tolist(), chunksize=20).get(TIMEOUT)
    for row, points in zip(rows, results):
        assert_bits_equal(points, vorzi.kp(*row))


def test_kpstack_over_spawned_pool():
    rows = lattice_rows()
    with multiprocessing.get_context("spawn").Pool(WORKERS) as pool:
        blocks = pool.map_async(vorzi.kpstack, np.array_split(rows, 8)).get(TIMEOUT)
    assert_bits_equal(np.concatenate(blocks), vorzi.kpstack(rows))
