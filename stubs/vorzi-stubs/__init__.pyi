"""A function which return high symmetry K Points of cpu"""

from typing import SupportsFloat, SupportsIndex, TypeAlias

import numpy as np
import numpy.typing as npt

# What the module converts to float32: a float, or anything with __float__ or __index__
# (int, bool, NumPy scalars). str, None, complex and lists are refused.
_Number: TypeAlias = SupportsFloat | SupportsIndex

def kp(
    code: _Number, a: _Number, b: _Number, c: _Number, rhl_angle: _Number, mcl_angle: _Number, /
) -> list[list[float]]:
    """A function which return high symmetry K Points."""

def kpuni(
    code: _Number, a: _Number, b: _Number, c: _Number, rhl_angle: _Number, mcl_angle: _Number, /
) -> list[list[float]]:
    """A function which return high symmetry K Points with the size 20x3,(list type)."""

def kpeuni(row: npt.ArrayLike, /) -> npt.NDArray[np.float32]:
    """A function which return high symmetry K Points with the size 20x3(np.ndarray type)."""

def kps(rows: npt.ArrayLike, /) -> list[npt.NDArray[np.float32]]:
    """A function which return high symmetry K Points with the size c*[20x3] (list of np.ndarray type)."""

def labels(code: _Number, /) -> list[str]:
    """The labels of the high symmetry K Points that kp returns for the variant code, in the same order."""

def kpstack(rows: npt.ArrayLike, /) -> npt.NDArray[np.float32]:
    """High symmetry K Points of every row as one float32 array of shape (m, 3, 20); slice [i] equals kps(rows)[i]. Releases the GIL while it computes."""

def brillouin_zone(c: Classification, /) -> tuple[npt.NDArray[np.float64], list[list[int]]]:
    """The first Brillouin zone of a vorzi.Classification's lattice (the lattice of its primitive cell), as (vertices, faces): vertices a float64 array of shape (V, 3), Cartesian, in the units of K = 2 pi k inv(cell)^T; faces a list of lists of vertex indices, each face counter-clockwise seen from outside."""
