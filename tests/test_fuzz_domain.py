"""A bounded fuzz of classify, classify_many, bandpath and brillouin_zone over hostile
cells: tolerances in and out of their bound, scales from 1e-300 to 1e300, anisotropy up to
1e7 either way, skewed bases, nearly coplanar rows. Each call either raises ValueError or
gives a result that passes the geometric checks: cell == transformation @ primitive, the
zone's volume that of the reciprocal primitive cell, every special point but Γ on the
zone's surface, a finite band path. The cells run in a child process, so that a crash
fails the test instead of killing pytest.
"""

import json
import math
import subprocess
import sys
from pathlib import Path

import numpy as np

CASES = 400
SEED = 20261219
# The zone's volume against (2 pi)^3 / |det primitive|, at any anisotropy in the domain: what
# bounds it is the zone's edges shorter than 1e-9 of its inradius, taken as vanished (a
# lattice strained that little from a more symmetric one).
VOLUME_TOL = 1e-9
# Special points off the surface, relative to the zone's radius: the float32 points, and
# within tol the strain by which the cell misses the symmetry it is given.
POINT_TOL = 1e-6
STRAIN_FACTOR = 10.0


def hostile(rng):
    """(cell, tol): a random lattice, hidden and pushed towards the edges of the domain."""
    import lattices as L

    bravais = L.BRAVAIS[rng.integers(len(L.BRAVAIS))]
    cell = L.draw(bravais, rng)
    kind = rng.integers(6)
    if kind == 1:  # anisotropy along a random direction
        q = L.random_rotation(rng)
        stretch = np.diag([1.0, 1.0, 10.0 ** rng.uniform(-7, 7)])
        cell = cell @ q @ stretch @ q.T
    elif kind == 2:  # a skewed basis
        m = np.eye(3, dtype=np.int64)
        m[2, :2] = rng.integers(-1000, 1001, 2)
        cell = m @ cell
    elif kind == 3:  # nearly coplanar rows
        cell = cell.copy()
        cell[2] = cell[0] + cell[1] + 10.0 ** rng.uniform(-16, -2) * rng.normal(size=3)
    elif kind == 4:  # a symmetric lattice strained a little
        cell = cell @ (np.eye(3) + 10.0 ** rng.uniform(-9, -2) * rng.normal(size=(3, 3)))
    cell = L.disguise(cell, rng)[0] if rng.random() < 0.5 else cell
    scale = 10.0 ** rng.uniform(-20, 20) if rng.random() < 0.3 else 1.0
    if rng.random() < 0.05:
        scale = float(rng.choice([1e-300, 1e-45, 1e39, 1e300, 0.0]))
    cell = cell * scale
    if rng.random() < 0.2:  # out of its bound
        tol = float(rng.choice([0.5, 10.0, 1e10, 0.0, -1.0, math.nan, math.inf]))
    else:
        tol = float(rng.choice([1e-4, 10.0 ** rng.uniform(-14, -1), 0.1]))
    return cell, tol


def check(c, tol):
    """The violations of a classification's geometry (empty when it holds)."""
    import lattices as L
    import vorzi

    out = []
    t, primitive, cell = c.transformation, c.primitive, c.cell
    if not (np.isfinite(c.row).all() and all(math.isfinite(v) for v in c.parameters.values())):
        out.append("row or parameters not finite")
        return out
    rows = np.linalg.norm(cell, axis=1).max()
    if not np.allclose(t @ primitive, cell, rtol=0, atol=1e-9 * rows * max(1, np.abs(t).max())):
        out.append("cell != transformation @ primitive")
    try:
        vertices, faces = vorzi.brillouin_zone(c)
    except ValueError as e:
        return out + [f"brillouin_zone refused what classify accepted: {e}"]
    volume = L.zone_volume(vertices, faces)
    expected = (2 * math.pi) ** 3 / abs(np.linalg.det(L.reduced_basis(primitive)))  # well conditioned
    if not abs(volume / expected - 1) <= VOLUME_TOL:
        out.append(f"zone volume off by {volume / expected - 1:.2e}")
    reciprocal = 2 * math.pi * np.linalg.inv(cell).T
    g = L.lattice_vectors(reciprocal)
    radius = np.linalg.norm(vertices, axis=1).max()
    bound = max(POINT_TOL, STRAIN_FACTOR * tol)
    for label, point in zip(c.labels, c.points):
        if label != "Γ":
            gap = L.surface_gap(L.fold(point @ reciprocal, g), g) / radius
            if not abs(gap) <= bound:
                out.append(f"{label} off the surface by {gap:.2e}")
    path = vorzi.bandpath(c, npoints=40)
    if not (len(path) > 0 and np.isfinite(path.kpts).all()):
        out.append("band path empty or not finite")
    return out


def child():
    import vorzi

    rng = np.random.default_rng(SEED)
    report = {"accepted": 0, "refused": 0, "violations": []}
    cells = []
    for case in range(CASES):
        cell, tol = hostile(rng)
        try:
            c = vorzi.classify(cell, tol=tol)
        except ValueError:
            report["refused"] += 1
        else:
            report["accepted"] += 1
            for v in check(c, tol):
                report["violations"].append(f"case {case} ({c.variant}, tol {tol:g}): {v}")
        cells.append(cell)
    # classify_many: classify per cell at the default tolerance, -1 where it refuses
    codes, rows = vorzi.classify_many(np.array(cells))
    for case, (cell, code) in enumerate(zip(cells, codes)):
        try:
            expected = vorzi.classify(cell).code
        except ValueError:
            expected = -1
        if code != expected or (code >= 0) != bool(np.isfinite(rows[case]).all()):
            report["violations"].append(f"case {case}: classify_many gives {code}, classify {expected}")
    print(json.dumps(report))


def test_hostile_cells_give_a_value_error_or_a_result_that_holds():
    here = Path(__file__).parent
    run = subprocess.run([sys.executable, __file__], cwd=here, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    report = json.loads(run.stdout.strip().splitlines()[-1])
    assert not report["violations"], report["violations"][:20]
    assert report["accepted"] > CASES // 3 and report["refused"] > CASES // 10, report


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).parent))
    child()
