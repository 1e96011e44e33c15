"""Draw the Brillouin zones of two plane lattices with their band paths and points.

    python tools/plane_picture.py [OUTPUT.png]

Everything drawn comes from vorzi itself: the polygon from brillouin_zone of a
two-dimensional classification, the points from the classification (c.points, c.labels)
and the path from path(c.code). The default output is docs/plane_zone.png, the picture in
the guide's page on slabs (docs/guide/slabs.md). Needs matplotlib; draws with the Agg backend.
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import vorzi  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
DEFAULT_OUTPUT = ROOT / "docs" / "plane_zone.png"

# The lattices drawn, each a slab cell with 20 of vacuum along c: hexagonal (a = 3.18, as
# MoS2) and oblique (a = 3, b = 3.6, 78 degrees between them).
CELLS = {
    "hexagonal": [[3.18, 0.0, 0.0], [-1.59, 2.7539608, 0.0], [0.0, 0.0, 20.0]],
    "oblique": [[3.0, 0.0, 0.0], [0.74848, 3.52133, 0.0], [0.0, 0.0, 20.0]],
}
SIZE, DPI = (10.0, 5.0), 100
# Labels sit this fraction of the zone's radius away from their point, outwards.
LABEL_OFFSET = 0.1


def panel(ax, cell):
    c = vorzi.classify(cell, pbc=(True, True, False))
    vertices, faces = vorzi.brillouin_zone(c)
    points = 2 * np.pi * c.points @ np.linalg.inv(c.cell).T
    # the standard orientation (primitive = standard @ rotation.T): the plane is xy
    vertices = (vertices @ c.rotation)[:, :2]
    points = {label: k[:2] for label, k in zip(c.labels, points @ c.rotation)}
    radius = np.linalg.norm(vertices, axis=1).max()
    polygon = vertices[faces[0] + faces[0][:1]]
    ax.fill(*polygon.T, color="#9ecae1", alpha=0.3)
    ax.plot(*polygon.T, color="#08306b", lw=1.4)
    for segment in vorzi.path(c.code):
        ax.plot(*np.array([points[label] for label in segment]).T, color="#cb181d", lw=2.4)
    for label, k in points.items():
        ax.scatter(*k, color="black", s=18, zorder=3)
        norm = np.linalg.norm(k)
        direction = k / norm if norm > 0 else np.array([-0.7, -0.7])
        ax.text(*(k + LABEL_OFFSET * radius * direction), label, fontsize=13, ha="center", va="center")
    path_text = " | ".join("–".join(s) for s in vorzi.path(c.code))
    parameters = ", ".join(f"{name} = {value:.4g}" for name, value in c.parameters.items())
    ax.set_title(f"{c.variant} ({parameters})\n{path_text}", fontsize=11)
    ax.set_aspect("equal")
    limit = 1.2 * radius
    ax.set_xlim(-limit, limit)
    ax.set_ylim(-limit, limit)
    ax.set_axis_off()


def draw(output=DEFAULT_OUTPUT):
    fig, axes = plt.subplots(1, len(CELLS), figsize=SIZE, dpi=DPI)
    for ax, cell in zip(axes, CELLS.values()):
        panel(ax, cell)
    fig.subplots_adjust(left=0.02, right=0.98, bottom=0.02, top=0.88, wspace=0.05)
    fig.savefig(output, dpi=DPI)
    plt.close(fig)
    return pathlib.Path(output)


if __name__ == "__main__":
    print(draw(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT))
