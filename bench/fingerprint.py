"""Fingerprint of everything the installed vorzi returns, for checking that a faster
build gives the same results bit for bit.

    python bench/fingerprint.py > before.txt   # with the old build installed
    python bench/fingerprint.py > after.txt    # with the new one
    diff before.txt after.txt                  # no output: identical

Covers every code 0-24 and a few outside the table, over seeded random lengths and
angles plus degenerate values (zeros, infinities, NaN), through kp, kpuni, kpeuni, kps
(and kpstack where present); each line is one entry form's SHA-256 over the float32
bits of its results (every NaN as one quiet NaN), their shapes, dtypes, strides and
flags, and the type of each array's base object.
"""

import hashlib
import sys

import numpy as np

import vorzi


def lattice_rows(seed=20100523, per_code=400):
    rng = np.random.default_rng(seed)
    codes = list(range(25)) + [-1, 25, 3e9]
    special = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, 1e-30, 1e30, -2.5])
    out = []
    for code in codes:
        r = np.empty((per_code, 6))
        r[:, 0] = code + rng.uniform(0, 0.99, per_code) * (1 if code >= 0 else -1)
        r[:, 1:4] = rng.uniform(0.1, 10.0, (per_code, 3))
        r[:, 4:6] = rng.uniform(0.0, 180.0, (per_code, 2))
        odd = rng.random((per_code, 5)) < 0.05
        r[:, 1:][odd] = rng.choice(special, odd.sum())
        out.append(r)
    return np.concatenate(out).astype(np.float32)


def digest(h, arr):
    a = np.asarray(arr)
    h.update(repr((a.shape, a.dtype.str, a.strides if a.ndim else (),
                   a.flags.f_contiguous, a.flags.c_contiguous, a.flags.writeable,
                   a.flags.owndata, type(a.base).__name__)).encode())
    f = np.ascontiguousarray(a, dtype=np.float32)
    u = f.view(np.uint32).copy()
    u[np.isnan(f)] = 0x7FC00000  # NaN compares as NaN, whatever its sign and payload
    h.update(u.tobytes())


def main():
    rows = lattice_rows()
    hashes = {name: hashlib.sha256() for name in ("kp", "kpuni", "kpeuni", "kps")}
    for r in rows:
        args = [float(x) for x in r]
        for name in ("kp", "kpuni"):
            res = getattr(vorzi, name)(*args)
            hashes[name].update(repr((type(res).__name__, len(res),
                                      [type(p).__name__ for p in res])).encode())
            digest(hashes[name], np.array(res, dtype=np.float32).reshape(-1, 3))
        digest(hashes["kpeuni"], vorzi.kpeuni(r))
    for chunk in np.array_split(rows, 7):
        res = vorzi.kps(chunk)
        hashes["kps"].update(repr((type(res).__name__, len(res))).encode())
        for a in res:
            digest(hashes["kps"], a)
    digest(hashes["kps"], np.array(vorzi.kps(np.zeros((0, 6)))).reshape(-1))
    if hasattr(vorzi, "kpstack"):
        hashes["kpstack"] = hashlib.sha256()
        for chunk in np.array_split(rows, 7):
            digest(hashes["kpstack"], vorzi.kpstack(chunk))
    print(f"rows {len(rows)}")
    for name, h in hashes.items():
        print(f"{name} {h.hexdigest()}")


if __name__ == "__main__":
    sys.exit(main())
