# Every function of vorzi, called as its users call it. mypy --strict and pyright must
# accept this file with the installed stubs; the annotations spell out each result type.
from fractions import Fraction
from typing import Any

import numpy as np
import numpy.typing as npt

import vorzi

doc: str | None = vorzi.__doc__
version: str = vorzi.__version__

# Scalars: float, int, bool, NumPy scalars and anything with __float__ or __index__.
points: list[list[float]] = vorzi.kp(4, 9.0, 0.0, 5.0, 0.0, 0.0)
padded: list[list[float]] = vorzi.kpuni(np.float32(13), np.int64(1), 1, True, 70.0, Fraction(90))
k1: float = vorzi.kp(7, 1.1, 1.7, 2.9, 90, 90)[1][0]
names: list[str] = vorzi.labels(4)
named: dict[str, list[float]] = dict(zip(vorzi.labels(4.0), points))

# Arrays: anything NumPy makes an array of.
row: npt.NDArray[np.float32] = vorzi.kpeuni([[4, 9, 0, 5, 0, 0]])
row_1d: npt.NDArray[np.float32] = vorzi.kpeuni(np.array([4, 9, 0, 5, 0, 0], np.float64))
rows = np.zeros((3, 6))
matrices: list[npt.NDArray[np.float32]] = vorzi.kps(rows)
from_lists: list[npt.NDArray[np.float32]] = vorzi.kps([(0, 1, 1, 1, 90, 90)])
stack: npt.NDArray[np.float32] = vorzi.kpstack(rows)
first: np.float32 = vorzi.kpstack(((0, 1, 1, 1, 90, 90),))[0, 0, 0]

# Band paths.
segments: list[list[str]] = vorzi.path(0)
classified: vorzi.Classification = vorzi.classify(np.eye(3))
state: dict[str, object] = classified.__getstate__()
band: vorzi.BandPath = vorzi.bandpath(classified)
dense: vorzi.BandPath = vorzi.bandpath(classified, density=50.0)
counted: vorzi.BandPath = vorzi.bandpath(c=classified, npoints=100)
kpts: npt.NDArray[np.float64] = band.kpts
axis: npt.NDArray[np.float64] = band.x
ticks: tuple[npt.NDArray[np.float64], list[str]] = (band.ticks, band.tick_labels)
row_names: list[str] = band.kpt_labels
special: dict[str, npt.NDArray[np.float64]] = band.special_points
texts: tuple[str, str] = (band.vasp(), band.qe())
listed: tuple[str, str, str] = (band.vasp("explicit"), band.vasp("line", cartesian=True), band.vasp(mode="explicit"))
others: tuple[str, ...] = (band.castep(), band.castep(explicit=True), band.aims(), band.abinit(), band.wannier90(),
                           band.phonopy())
ibzkpt = "mesh\n1\nReciprocal lattice\n0 0 0 1\n"
hybrid: str = band.vasp_hybrid(ibzkpt)
parts: str | list[str] = band.vasp_hybrid(ibzkpt, splits=2)
plain: dict[str, object] = band.as_dict()
density: float | None = counted.density
rows_in_path: int = len(band)
custom: vorzi.BandPath = vorzi.bandpath(classified, path="G-X|M-R", npoints=50)
segmented: vorzi.BandPath = vorzi.bandpath(classified, path=[["Γ", "X"], ("M", "R")])
tex: list[str] = custom.latex_tick_labels

# The Brillouin zone of a classified lattice.
zone_vertices, zone_faces = vorzi.brillouin_zone(classified)
corners: npt.NDArray[np.float64] = zone_vertices
polygons: list[list[int]] = zone_faces

# Classification of cells, with and without atoms, one or many.
with_atoms: vorzi.Classification = vorzi.classify(
    np.eye(3) * 5.43, [[0.0, 0.0, 0.0], [0.25, 0.25, 0.25]], [14, 14], tol=1e-5, symprec=1e-3)
code: int = classified.code
variant: str = classified.variant
bravais: str = classified.bravais
parameters: dict[str, float] = classified.parameters
kp_row: tuple[float, float, float, float, float, float] | None = classified.row  # None beside the default convention
assert classified.row is not None
primitive: npt.NDArray[np.float64] = classified.primitive
rotation: npt.NDArray[np.float64] = classified.rotation
transformation: npt.NDArray[np.int64] = classified.transformation
in_cell: npt.NDArray[np.float64] = classified.points
group: int | None = with_atoms.spacegroup
how_far: float | None = with_atoms.strain
magnetic: vorzi.Classification = vorzi.classify(
    np.eye(3) * 4.0, [[0.0, 0.0, 0.0], [0.5, 0.5, 0.5]], [28, 28], magmoms=[1.5, -1.5])
as_spglib_cell: vorzi.Classification = vorzi.classify((np.eye(3) * 4.0, [[0.0, 0.0, 0.0]], [1]))
# Another convention: its own labels, points and path, carried by the record.
hpkot: vorzi.Classification = vorzi.classify(np.eye(3) * 4.0, [[0.0, 0.0, 0.0]], [1], convention="hpkot",
                                             time_reversal=False)
convention_named: str = hpkot.convention
its_path: list[list[str]] = hpkot.path
reversible: bool = hpkot.time_reversal
hpkot_crystals: list[vorzi.Classification] = vorzi.classify_many([(np.eye(3) * 4.0, [[0.0, 0.0, 0.0]], [1])],
                                                                 convention="hpkot")
again: list[list[float]] = vorzi.kp(*classified.row)
codes, kp_rows = vorzi.classify_many(np.repeat(np.eye(3)[None], 4, axis=0), tol=1e-5)
batch_codes: npt.NDArray[np.int32] = codes
batch_rows: npt.NDArray[np.float32] = kp_rows
threaded_codes, threaded_rows = vorzi.classify_many(np.repeat(np.eye(3)[None], 4, axis=0), threads=2)
crystals: list[vorzi.Classification] = vorzi.classify_many(
    [(np.eye(3) * 4.0, [[0.0, 0.0, 0.0]], [1]), (np.eye(3) * 3.0, [[0.0, 0.0, 0.0], [0.5, 0.5, 0.5]], [1, 2])],
    symprec=1e-3, threads=None)
some: list[vorzi.Classification | None] = vorzi.classify_many([(np.eye(3), [[0.0, 0.0, 0.0]], [1])], on_error="none")
# The structure in its primitive cell: spglib's layout, moments appended where there are.
prim_cell, prim_positions, prim_numbers = vorzi.primitive(
    np.eye(3) * 5.43, [[0.0, 0.0, 0.0], [0.5, 0.5, 0.0], [0.5, 0.0, 0.5], [0.0, 0.5, 0.5]], [29] * 4, symprec=1e-3)
prim_moments: npt.NDArray[Any] = vorzi.primitive((np.eye(3) * 2.87, [[0.0, 0.0, 0.0], [0.5, 0.5, 0.5]], [26, 26]),
                                                 magmoms=[2.2, 2.2])[3]

# The space group at each of several symprecs.
ladder: list[vorzi.LadderRung] = vorzi.symmetry_ladder(
    np.eye(3) * 5.43, [[0.0, 0.0, 0.0], [0.25, 0.25, 0.25]], [14, 14], symprecs=(1e-5, 1e-3), magmoms=None)
tolerance, group_number, symbol = ladder[0]
hm: str | None = vorzi.symmetry_ladder((np.eye(3) * 4.0, [[0.0, 0.0, 0.0]], [1]), symprecs=np.array([1e-3]))[0].symbol

# Slabs and monolayers: the plane of the periodic axes, its layer group with atoms.
slab: vorzi.Classification = vorzi.classify(np.diag([3.0, 3.0, 20.0]), pbc=(True, True, False))
monolayer = vorzi.classify(np.diag([3.0, 3.0, 20.0]), [[0.0, 0.0, 0.5]], [6], pbc=[True, True, False])
periodic: tuple[bool, bool, bool] = slab.pbc
layer_group: int | None = monolayer.layergroup
gap_axis: int | None = vorzi.vacuum_axis(np.diag([3.0, 3.0, 20.0]), [[0.0, 0.0, 0.5]])

# Plots of a band path and of the zone (vorzi_plot, matplotlib imported on call).
import matplotlib  # noqa: E402

matplotlib.use("Agg")
import vorzi_plot  # noqa: E402
from matplotlib.axes import Axes  # noqa: E402

bands_axes: Axes = vorzi_plot.plot_bands(band, np.zeros((len(band), 2)), color="k", linewidth=1.0)
zone_axes: Axes = vorzi_plot.plot_zone(classified, band, standard_orientation=False)
zone_alone: Axes = vorzi_plot.plot_zone(classified)
tex_plot: list[str] = vorzi_plot.latex_tick_labels(band)
tex_one: str = vorzi_plot.latex_label("Σ1")
own: vorzi.BandPath = vorzi.bandpath(classified, path="G-A|M-R", points={"A": (0.5, 0.5, 0.25)})
layer: int | None = own.layergroup
