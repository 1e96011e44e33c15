"""
Many cells at once
==================

``classify_many`` classifies a batch of bare cells on threads of its own and returns
their codes and the rows that ``kpstack`` takes; for structures it returns what
``classify`` gives each. Here 5,000 random lattices, each a disguised cell of one of the
14 Bravais lattices, and the variants they fall into.
"""

import collections

import matplotlib.pyplot as plt
import numpy as np

import vorzi

rng = np.random.default_rng(7)


def lattice(kind, a, b, c, angle):
    """A conventional cell of the kind, then its primitive cell (rows)."""
    s = np.sin(angle)
    conventional = {
        "cP": np.diag([a, a, a]), "tP": np.diag([a, a, c]), "oP": np.diag([a, b, c]),
        "hP": [[a, 0, 0], [-a / 2, a * 3**0.5 / 2, 0], [0, 0, c]],
        "mP": [[a, 0, 0], [0, b, 0], [0, c * np.cos(angle), c * s]],
    }
    centred = {"cF": ("cP", "F"), "cI": ("cP", "I"), "tI": ("tP", "I"), "oF": ("oP", "F"),
               "oI": ("oP", "I"), "oC": ("oP", "C"), "mC": ("mP", "C")}
    if kind == "aP":
        return np.diag([a, b, c]) + rng.uniform(-0.4, 0.4, (3, 3)) * a
    if kind == "hR":
        x = np.cos(angle)
        y = (1 - x**2) ** 0.5
        return a * np.array([[1, 0, 0], [x, y, 0], [x, (x - x * x) / y, ((1 - 3 * x * x + 2 * x**3) ** 0.5) / y]])
    base, centring = centred.get(kind, (kind, "P"))
    cell = np.array(conventional[base], dtype=float)
    mix = {"P": np.eye(3), "F": [[0, .5, .5], [.5, 0, .5], [.5, .5, 0]],
           "I": [[-.5, .5, .5], [.5, -.5, .5], [.5, .5, -.5]], "C": [[.5, .5, 0], [-.5, .5, 0], [0, 0, 1]]}
    return np.array(mix[centring]) @ cell


# The variants by code, 0-24.
NAMES = ("CUB FCC BCC TET BCT1 BCT2 ORC ORCF1 ORCF2 ORCF3 ORCI ORCC HEX RHL1 RHL2 MCL "
         "MCLC1 MCLC2 MCLC3 MCLC4 MCLC5 TRI1a TRI1b TRI2a TRI2b").split()
KINDS = ["cP", "cF", "cI", "tP", "tI", "oP", "oF", "oI", "oC", "hP", "hR", "mP", "mC", "aP"]
cells = []
for _ in range(5000):
    kind = KINDS[rng.integers(len(KINDS))]
    a, b, c = np.sort(rng.uniform(2.0, 8.0, 3))
    angle = np.radians(rng.uniform(40, 85) if kind == "hR" else rng.uniform(60, 89))
    cell = lattice(kind, a, b, c, angle)
    # disguise it: a random unimodular change of basis
    cells.append(np.array([[1, rng.integers(-1, 2), 0], [0, 1, 0], [0, 0, 1]]) @ cell)

codes, rows = vorzi.classify_many(np.array(cells))
tally = collections.Counter(int(code) for code in codes)
print(f"{len(cells)} cells in {len(tally)} variants; refused: {tally.get(-1, 0)}")

# %%
# The rows go to ``kpstack`` as they are: every cell's special points in one array.

stack = vorzi.kpstack(rows[codes >= 0])
print(stack.shape, stack.dtype)

fig, ax = plt.subplots(figsize=(9, 3.5))
order = sorted(code for code in tally if code >= 0)
ax.bar([NAMES[code] for code in order], [tally[code] for code in order], color="#4292c6")
ax.set_ylabel("cells")
ax.set_title("5,000 random disguised lattices, by variant")
ax.tick_params(axis="x", rotation=60)
fig.tight_layout()
