"""
A monolayer's zone
==================

A MoS₂ monolayer is computed in a three-dimensional cell with vacuum along c, but its
bands are those of the plane. ``classify`` takes the structure's own ``pbc`` (periodic
along a and b only), finds its layer group and classifies the plane: hexagonal, HEX2D,
whose zone is a hexagon with the path Γ–M–K–Γ.
"""

import matplotlib.pyplot as plt
import numpy as np
from ase.build import mx2

import vorzi

atoms = mx2("MoS2", "2H", a=3.18, vacuum=11.5)
c = vorzi.classify(atoms)
print(c.variant, c.layergroup, c.pbc, vorzi.bandpath(c))

# %%
# The zone of the plane is one polygon; drawn in the standard orientation
# (``primitive = standard @ rotation.T``), its plane is xy.

vertices, faces = vorzi.brillouin_zone(c)
vertices = (vertices @ c.rotation)[:, :2]
points = 2 * np.pi * c.points @ np.linalg.inv(c.cell).T @ c.rotation
polygon = vertices[faces[0] + faces[0][:1]]

fig, ax = plt.subplots(figsize=(5, 5))
ax.fill(*polygon.T, color="#9ecae1", alpha=0.3)
ax.plot(*polygon.T, color="#08306b")
for segment in vorzi.path(c.code):
    line = np.array([points[c.labels.index(label)][:2] for label in segment])
    ax.plot(*line.T, color="#cb181d", lw=2.4)
for label, k in zip(c.labels, points):
    ax.scatter(*k[:2], color="black", zorder=3)
    ax.annotate(label, k[:2], textcoords="offset points", xytext=(6, 6), fontsize=13)
ax.set_aspect("equal")
ax.set_axis_off()
ax.set_title(f"MoS₂ monolayer: {c.variant}, layer group {c.layergroup}")
