"""The AVX2 paths (the point group's products, the change of cell's search, the band
path's line fill) against the portable paths beside them: the same bits for everything
the module returns, over the benchmark fingerprint's seeded tables, cells and paths."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

FINGERPRINT = Path(__file__).resolve().parents[1] / "bench" / "fingerprint.py"


def fingerprint(no_avx2):
    env = dict(os.environ)
    env.pop("VORZI_NO_AVX2", None)
    if no_avx2 is not None:
        env["VORZI_NO_AVX2"] = no_avx2
    done = subprocess.run([sys.executable, str(FINGERPRINT)], env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.skipif(not FINGERPRINT.exists(), reason="needs the source tree's bench/fingerprint.py")
def test_portable_paths_give_the_same_bits():
    vector = fingerprint(None)
    assert "classify " in vector and "bandpath " in vector
    assert fingerprint("1") == vector
    # "0" and "" leave the AVX2 paths on
    assert fingerprint("0") == vector
