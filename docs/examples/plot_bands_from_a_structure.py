"""
Bands from a structure file
===========================

Read wurtzite ZnO from a CIF file, classify it with its atoms, sample the convention's
path in the file's own cell and draw bands over it. A DFT code would give the energies
at ``bp.kpts``; here they are free-electron bands, so that the example runs on its own.
"""

import matplotlib.pyplot as plt
import numpy as np
from ase.io import read

import vorzi
import vorzi_plot

atoms = read("../../examples/ZnO.cif")  # the repository's examples/, from this directory
c = vorzi.classify(atoms)
bp = vorzi.bandpath(c, density=30)
print(c.variant, c.spacegroup, bp)

# %%
# Free-electron bands: ``|k + G|²`` for the reciprocal lattice vectors G nearest to Γ, in eV
# with lengths in Å (ħ²/2m = 3.81 eV Å²), the six lowest at each k.

recip = 2 * np.pi * np.linalg.inv(bp.cell).T
G = np.array([(i, j, k) for i in (-1, 0, 1) for j in (-1, 0, 1) for k in (-1, 0, 1)]) @ recip
K = bp.kpts @ recip
energies = np.sort(3.81 * ((K[:, None, :] + G) ** 2).sum(axis=2), axis=1)[:, :6]

fig, ax = plt.subplots(figsize=(7, 4))
vorzi_plot.plot_bands(bp, energies, ax)
ax.set_title(f"ZnO, {c.variant} (space group {c.spacegroup}): free-electron bands")
fig.tight_layout()
