"""Pictures of band paths: a band structure over a path's distance axis, and the first
Brillouin zone with the path and its labelled points.

    import vorzi, vorzi_plot
    bp = vorzi.bandpath(vorzi.classify(cell))
    ax = vorzi_plot.plot_bands(bp, energies)      # energies: (len(bp), nbands)
    ax = vorzi_plot.plot_zone(c, bp)

Needs matplotlib (the plot extra: pip install "vorzi[plot]"), which is imported when a
function is called, not when this module is. Each function draws into the axes given, or
into a new figure's, and returns the axes.
"""

from typing import Final

import numpy.typing as npt
from matplotlib.axes import Axes

import vorzi

__all__ = ["latex_label", "latex_tick_labels", "plot_bands", "plot_zone"]

GREEK: Final[dict[str, str]]
LABEL_OFFSET: Final[float]
ELEVATION: Final[float]
AZIMUTH: Final[float]
FILL: Final[float]
LABEL_SIZE: Final[int]

def latex_label(label: str) -> str: ...
def latex_tick_labels(bandpath: vorzi.BandPath) -> list[str]: ...
def plot_bands(
    bandpath: vorzi.BandPath,
    energies: npt.ArrayLike,
    ax: Axes | None = None,
    *,
    color: str = "C0",
    linewidth: float = 1.2,
    ylabel: str = "Energy (eV)",
) -> Axes: ...
def plot_zone(
    classification: vorzi.Classification,
    bandpath: vorzi.BandPath | None = None,
    ax: Axes | None = None,
    *,
    standard_orientation: bool = True,
    elevation: float = 25.0,
    azimuth: float = -15.0,
    zoom: float | None = None,
    path_color: str = "#cb181d",
) -> Axes: ...  # a 3D axes (mpl_toolkits.mplot3d.axes3d.Axes3D)
