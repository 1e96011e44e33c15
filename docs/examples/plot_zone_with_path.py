"""
The zone and its path
=====================

β-tin in its conventional body-centred tetragonal cell is BCT1 (c < a). Its first
Brillouin zone, the convention's path through it and every special point, drawn in the
convention's standard orientation; beside it the same zone in the frame of the cell as
the file gives it, with a path of one's own through a point of one's own.
"""

import matplotlib.pyplot as plt
from ase.io import read

import vorzi
import vorzi_plot

c = vorzi.classify(read("../../examples/Sn-beta.cif"))
print(c.variant, c.spacegroup, c.labels)

fig = plt.figure(figsize=(10, 5))
left = fig.add_subplot(1, 2, 1, projection="3d", proj_type="ortho", computed_zorder=False)
vorzi_plot.plot_zone(c, vorzi.bandpath(c), left)
left.set_title("the convention's path")

# %%
# A path of one's own: ``path=`` in the variant's labels, and ``points=`` adds labelled
# points in fractions of the reciprocal basis of the classified cell.

mine = vorzi.bandpath(c, path="G-N-A-P-G|X-M", points={"A": (-0.25, 0.5, 0.5)})
right = fig.add_subplot(1, 2, 2, projection="3d", proj_type="ortho", computed_zorder=False)
vorzi_plot.plot_zone(c, mine, right, standard_orientation=False)
right.set_title("Γ-N-A-P-Γ|X-M, in the file's frame")
print(mine.tick_labels)
