"""Memory: no call leaks (lists, arrays, exceptions, references to its arguments), and
running out of memory in kps gives MemoryError, no partial result, and a process that
goes on working.

Both tests skip under the sanitizer build (tools/sanitize.sh sets VORZI_SANITIZE=1):
AddressSanitizer keeps freed memory in quarantine, so resident memory is not flat, and
it reserves terabytes of address space, so no address-space limit can be set.
"""

import gc
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import vorzi

pytestmark = pytest.mark.skipif(
    os.environ.get("VORZI_SANITIZE") == "1",
    reason="AddressSanitizer's quarantine and shadow memory hide what is measured here",
)

PAGE = os.sysconf("SC_PAGE_SIZE")


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


class FloatRaises:
    def __float__(self):
        raise ZeroDivisionError("no float")


def mixed_calls():
    """Cheap calls of every function, good and refused, each returning or raising."""
    row32 = np.array([20, 2, 2.5, 4, 90, 50], np.float32)
    rows = np.asfortranarray(np.tile([[7, 1.1, 1.7, 2.9, 90, 90]], (4, 1)))
    empty = np.zeros((0, 6))
    raising = FloatRaises()
    good = [
        lambda: vorzi.kp(7, 1.1, 1.7, 2.9, 90, 90),
        lambda: vorzi.kp(5, 0.0, 0.0, 0.0, 0.0, 0.0),  # infinities and NaNs
        lambda: vorzi.kp(99, 1, 1, 1, 1, 1),  # the fallback list
        lambda: vorzi.kpuni(20, 2, 2.5, 4, 90, 50),
        lambda: vorzi.kpeuni(row32),
        lambda: vorzi.kpeuni([13, 1, 1, 1, 70, 90]),
        lambda: vorzi.kps(rows),
        lambda: vorzi.kps(empty),
        lambda: vorzi.kps(row32),
    ]
    if hasattr(vorzi, "labels"):
        good.append(lambda: vorzi.labels(17))
    if hasattr(vorzi, "kpstack"):
        good.append(lambda: vorzi.kpstack(rows))
    refused = [
        lambda: vorzi.kp("x", 1, 1, 1, 1, 1),
        lambda: vorzi.kp(1, 2, 3, 4, 5),
        lambda: vorzi.kp(raising, 1, 1, 1, 1, 1),
        lambda: vorzi.kpuni(2**1024, 1, 1, 1, 1, 1),
        lambda: vorzi.kpuni(1, 2, 3, 4, 5, 6, p6=7),
        lambda: vorzi.kpeuni([1, 2, 3, 4, 5]),
        lambda: vorzi.kpeuni([7, raising, 1, 1, 1, 1]),
        lambda: vorzi.kps([[1, 2, 3]]),
        lambda: vorzi.kps(None),
        lambda: vorzi.kps([[7, "x", 1, 1, 1, 1]]),
    ]

    def refuse(call):
        def run():
            try:
                call()
            except TypeError:
                return
            raise AssertionError("accepted")
        return run

    return good + [refuse(c) for c in refused], (row32, rows, empty, raising)


def test_a_million_mixed_calls_leave_resident_memory_flat():
    calls, arguments = mixed_calls()
    k = len(calls)
    for i in range(100_000):  # warm-up: caches, free lists and arenas settle
        calls[i % k]()
    gc.collect()
    references = [sys.getrefcount(a) for a in arguments]
    before = resident()
    for i in range(1_000_000):
        calls[i % k]()
    gc.collect()
    grown = resident() - before
    assert grown < 8 * 2**20, f"resident memory grew by {grown / 2**20:.1f} MiB"
    assert [sys.getrefcount(a) for a in arguments] == references


# Address space above what the process holds before the call, per row of the batch.
# One row costs 24 bytes of converted input, 240 bytes in the vector of matrices (up to
# 360 while it grows by doubling) and about 460 more once the result list is built
# (its own heap copy of each matrix, the array object and its owner). With 120 bytes
# the vector cannot grow; with 480 it completes and the result conversion runs out.
# kpstack needs 24 + 240 bytes a row: it fails with the first, fits with the second.
OUT_OF_MEMORY = textwrap.dedent(
    """
    import gc, json, os, resource, sys
    import numpy as np
    import vorzi

    headroom = int(sys.argv[1])
    page = os.sysconf("SC_PAGE_SIZE")
    def address_space():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * page

    m = 1 << 20
    rows = np.empty((m, 6), np.float32)
    rows[:] = [7, 1.1, 1.7, 2.9, 90, 90]
    small = vorzi.kps(rows[:3])
    gc.collect()
    blocks = sys.getallocatedblocks()
    limit = address_space() + headroom * m
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
    report = {}
    try:
        out = vorzi.kps(rows)
        report["result"] = len(out)
    except MemoryError:
        report["error"] = "MemoryError"
    gc.collect()
    report["blocks"] = sys.getallocatedblocks() - blocks
    # The process goes on: small calls give the same bits, a batch an eighth of the
    # size fits under the same limit, and the failed call can be repeated.
    report["small"] = all(np.array_equal(a.view(np.uint32), b.view(np.uint32))
                          for a, b in zip(vorzi.kps(rows[:3]), small))
    report["kp"] = len(vorzi.kp(20, 2, 2.5, 4, 90, 50))
    report["eighth"] = len(vorzi.kps(rows[: m // 8]))
    try:
        vorzi.kps(rows)
        report["again"] = "result"
    except MemoryError:
        report["again"] = "MemoryError"
    if hasattr(vorzi, "kpstack"):  # one block of 240 bytes a row
        try:
            report["kpstack"] = len(vorzi.kpstack(rows))
        except MemoryError:
            report["kpstack"] = "MemoryError"
    print(json.dumps(report))
    """
)


@pytest.mark.parametrize("headroom", [120, 480], ids=["vector-cannot-grow", "result-list-cannot-be-built"])
def test_kps_out_of_memory_raises_memory_error_and_the_process_goes_on(headroom):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    done = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, str(headroom)], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    assert report.pop("kpstack", None) in (None, "MemoryError" if headroom < 264 else 1 << 20)
    assert report == {
        "error": "MemoryError",
        "blocks": report["blocks"],
        "small": True,
        "kp": 19,
        "eighth": (1 << 20) // 8,
        "again": "MemoryError",
    }
    # No partial result survives: the arrays made before memory ran out are freed.
    assert abs(report["blocks"]) < 1000
