"""A function which return high symmetry K Points of cpu"""

from collections.abc import Mapping, Sequence
from typing import Any, Literal, NamedTuple, Protocol, SupportsFloat, SupportsIndex, TypeAlias, overload

import numpy as np
import numpy.typing as npt

# What the module converts to float32: a float, or anything with __float__ or __index__
# (int, bool, NumPy scalars). str, None, complex and lists are refused.
_Number: TypeAlias = SupportsFloat | SupportsIndex

# The distribution's version, as importlib.metadata.version("vorzi") gives it.
__version__: str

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

# Structures that classify takes in place of a cell, known by their attributes.
class _AtomsLike(Protocol):
    """An ASE Atoms: its cell, fractional positions and atomic numbers (and initial
    magnetic moments where set)."""
    def get_cell(self) -> Any: ...
    def get_scaled_positions(self) -> Any: ...
    def get_atomic_numbers(self) -> Any: ...

class _StructureLike(Protocol):
    """A pymatgen Structure or IStructure: lattice.matrix, frac_coords, atomic_numbers and
    site_properties["magmom"] where set."""
    @property
    def lattice(self) -> Any: ...
    @property
    def frac_coords(self) -> Any: ...
    @property
    def site_properties(self) -> Any: ...

# spglib's cell: (lattice rows, fractional positions, numbers[, magnetic moments]).
_SpglibCell: TypeAlias = (
    tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike] | tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike, npt.ArrayLike]
)

class Classification:
    """A lattice classified in a convention (Setyawan-Curtarolo by default; see convention); made by classify()."""
    @property
    def code(self) -> int: ...
    @property
    def variant(self) -> str: ...
    @property
    def bravais(self) -> str: ...
    @property
    def parameters(self) -> dict[str, float]: ...
    @property
    def row(self) -> tuple[float, float, float, float, float, float] | None: ...
    @property
    def cell(self) -> npt.NDArray[np.float64]: ...
    @property
    def primitive(self) -> npt.NDArray[np.float64]: ...
    @property
    def rotation(self) -> npt.NDArray[np.float64]: ...
    @property
    def transformation(self) -> npt.NDArray[np.int64]: ...
    @property
    def points(self) -> npt.NDArray[np.float64]:
        """float64 (n, 3): the variant's points, in the order of labels, in the reciprocal basis of cell, evaluated in double from parameters; kp(*row) @ transformation.T to float32 rounding."""
    @property
    def labels(self) -> list[str]: ...
    @property
    def spacegroup(self) -> int | None: ...
    @property
    def tol(self) -> float: ...
    @property
    def symprec(self) -> float | None: ...
    @property
    def pbc(self) -> tuple[bool, bool, bool]:
        """The periodic axes: (True, True, True) in three dimensions; one False for a slab or monolayer, its non-periodic axis."""
    @property
    def layergroup(self) -> int | None:
        """The layer group number (1-80) of a two-dimensional crystal; None otherwise."""
    @property
    def convention(self) -> Literal["sc", "hpkot", "bc"]:
        """The convention: 'sc' (Setyawan-Curtarolo, the default), 'hpkot' (Hinuma, Pizzi, Kumagai, Oba and Tanaka) or 'bc' (Bradley and Cracknell)."""
    @property
    def path(self) -> list[list[str]]:
        """The convention's suggested path: segments, each a list of labels, a jump between two (bandpath samples it)."""
    @property
    def time_reversal(self) -> bool:
        """Whether the path assumes time reversal (classify's time_reversal): without it and without inversion, the 'hpkot' path runs through -k as well (the primed points)."""
    @property
    def strain(self) -> float | None:
        """With atoms: the largest principal strain between the cell and the cell whose metric the crystal's rotations imply (which was classified); None without atoms."""
    def __getstate__(self) -> dict[str, object]: ...
    def __setstate__(self, state: dict[str, object]) -> None: ...
    def __eq__(self, other: object) -> bool: ...

def classify(
    cell: npt.ArrayLike | _AtomsLike | _StructureLike | _SpglibCell,
    positions: npt.ArrayLike | None = None,
    numbers: npt.ArrayLike | None = None,
    *,
    tol: float = 0.0001,
    symprec: float | None = 1e-05,
    pbc: Sequence[bool] | None = None,
    magmoms: npt.ArrayLike | None = None,
    convention: Literal["sc", "hpkot", "bc"] = "sc",
    time_reversal: bool = True,
) -> Classification:
    """The Setyawan-Curtarolo variant of a cell (rows are the lattice vectors, any unit, orientation, handedness or choice of cell), its standard setting and its special points in the reciprocal basis of the cell, or the same in another convention.

    Parameters
    ----------
    cell : array_like (3, 3), or a structure
        The cell, rows the lattice vectors; or a structure in its place: an ASE Atoms, a
        pymatgen Structure or spglib's (cell, positions, numbers[, magmoms]).
    positions, numbers : array_like (n, 3) and (n,), optional
        Fractional positions and species numbers. Without atoms the lattice's own
        symmetry decides; with them the crystal's space group (moyo's symmetry search,
        within symprec) decides, and tol is not used.
    tol : float, optional
        The relative strain by which a bare cell may miss a symmetry, in (0, 0.1].
    symprec : float or None, optional
        The symmetry search's tolerance, in the cell's length unit (None: 1e-5).
    pbc : sequence of 3 bool, optional
        One False axis classifies the plane of the other two (a slab or monolayer): one
        of the five plane lattices, by the layer group with atoms.
    magmoms : array_like (n,) or (n, 3), optional
        Atoms whose moments differ are never mapped onto each other.
    convention : {'sc', 'hpkot', 'bc'}, optional
        'sc' (the default): Setyawan-Curtarolo, codes 0-24. 'hpkot': the extended Bravais
        lattices of Hinuma, Pizzi, Kumagai, Oba and Tanaka (Comput. Mater. Sci. 128, 140
        (2017)), codes 200-228, by the space group and its standardized conventional cell
        (without atoms, the symmorphic group of the lattice's holohedry). 'bc': the 22
        Brillouin zones of Bradley and Cracknell (The Mathematical Theory of Symmetry in
        Solids, 1972), codes 300-321, by the same. The record carries its own labels,
        points and path; row is None beside 'sc'.
    time_reversal : bool, optional
        False: an 'hpkot' crystal without inversion gets the path through -k as well, its
        points primed (X′ = -X). True by default.

    Returns
    -------
    Classification

    Raises
    ------
    ValueError
        A cell the lattice library refuses, a structure the search finds no group for, an
        unknown convention, or another convention than 'sc' for a plane lattice.
    TypeError
        Arguments of the wrong type.

    Examples
    --------
    >>> import numpy as np, vorzi
    >>> fcc = np.array([[0.0, 2.7, 2.7], [2.7, 0.0, 2.7], [2.7, 2.7, 0.0]])
    >>> vorzi.classify(fcc).variant, vorzi.classify(fcc, convention="hpkot").variant
    ('FCC', 'cF2')
    >>> c = vorzi.classify(fcc, [[0, 0, 0], [0.25, 0.25, 0.25]], [30, 16], convention="hpkot",
    ...                    time_reversal=False)
    >>> c.spacegroup, c.path[2]
    (216, ['Γ', 'X′', 'U′'])
"""

# classify_many: structures give a list of Classification (None in the place of each
# structure that cannot be classified when on_error="none"); cells give (codes, rows).
_Structure: TypeAlias = _AtomsLike | _StructureLike | _SpglibCell

@overload
def classify_many(
    cells: Sequence[_Structure],
    *,
    tol: float = 0.0001,
    symprec: float | None = 1e-05,
    threads: int | None = None,
    on_error: Literal["raise"] = "raise",
    convention: Literal["sc", "hpkot", "bc"] = "sc",
    time_reversal: bool = True,
) -> list[Classification]: ...
@overload
def classify_many(
    cells: Sequence[_Structure],
    *,
    tol: float = 0.0001,
    symprec: float | None = 1e-05,
    threads: int | None = None,
    on_error: Literal["none"],
    convention: Literal["sc", "hpkot", "bc"] = "sc",
    time_reversal: bool = True,
) -> list[Classification | None]: ...
@overload
def classify_many(
    cells: npt.ArrayLike,
    *,
    tol: float = 0.0001,
    symprec: float | None = 1e-05,
    threads: int | None = None,
    on_error: Literal["raise", "none"] = "raise",
    convention: Literal["sc", "hpkot", "bc"] = "sc",
    time_reversal: bool = True,
) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.float32]]:
    """classify() of many cells or many structures at once, spread over threads of its own.

    Parameters
    ----------
    cells : array_like of shape (m, 3, 3), or a list or tuple of structures
        Bare lattices, rows the lattice vectors as for classify; or structures, each
        one classify takes in place of a cell: an ASE Atoms, a pymatgen Structure or
        spglib's tuple (cell, positions, numbers[, magmoms]), read with its own
        magnetic moments, and an ASE Atoms with one non-periodic axis as a slab. A list
        or tuple whose first item is a structure holds structures; anything else is
        cells. An empty list gives [].
    tol : float, optional
        classify's tol, a relative strain in (0, 0.1] (default 1e-4).
    symprec : float or None, optional
        classify's symprec for structures (default 1e-5; None for the default); cells
        do not use it.
    threads : int or None, optional
        How many threads share the work: at least 1, or None (the default) for the
        number of cores this process may use, len(os.sched_getaffinity(0)); never more
        than the items, and fewer than 2048 cells are classified on the calling thread.
        The results are the same bits for any number.
    on_error : {'raise', 'none'}, optional
        For structures: 'raise' (the default) raises for the first structure that
        cannot be classified; 'none' gives None in its place. A cell that cannot be
        classified gets code -1 either way.
    convention : {'sc', 'hpkot', 'bc'}, optional
        For structures: classify's convention (default 'sc'). Cells give the default
        convention's codes and rows only (ValueError for another).
    time_reversal : bool, optional
        For structures: classify's time_reversal (default True).

    Returns
    -------
    tuple of (numpy.ndarray, numpy.ndarray), or list of Classification
        For cells: the codes, int32 (m,), and the rows, float32 (m, 6), ready for
        kpstack; a cell that cannot be classified gets code -1 and the row
        (-1, nan, nan, nan, nan, nan). For structures: a list of what
        classify(structure, tol=tol, symprec=symprec) gives for each, in order.

    Raises
    ------
    ValueError
        "structure i: ..." for the first structure i that cannot be classified, with
        classify's ValueError as its cause; cells of another shape; tol, symprec or
        threads out of range, or on_error neither 'raise' nor 'none'.
    TypeError
        An item that is no structure, or one whose entries are no real numbers
        ("structure i: ..."); cells that are no real numbers; threads neither None nor
        an integer.
    KeyboardInterrupt
        On SIGINT (Ctrl-C) during the call: within a few milliseconds once the
        structures in progress are done; no thread is left running.

    Examples
    --------
    >>> import numpy as np
    >>> import vorzi
    >>> codes, rows = vorzi.classify_many(np.array([np.eye(3), [[0, 1, 1], [1, 0, 1], [1, 1, 0]]]))
    >>> codes.tolist()
    [0, 1]
    >>> fcc = 5.43 / 2 * np.array([[0, 1, 1], [1, 0, 1], [1, 1, 0]])
    >>> structures = [(fcc, [[0, 0, 0], [0.25, 0.25, 0.25]], [14, 14]),
    ...               (4.1 * np.eye(3), [[0, 0, 0], [0.5, 0.5, 0.5]], [55, 17]),
    ...               (4.1 * np.eye(3), [[0, 0, 0], [0, 0, 1e-9]], [1, 1])]
    >>> found = vorzi.classify_many(structures, threads=2, on_error="none")
    >>> [(c.spacegroup, c.variant) if c is not None else None for c in found]
    [(227, 'FCC'), (221, 'CUB'), None]"""

class LadderRung(NamedTuple):
    """LadderRung(symprec, number, symbol): the space group that symmetry_ladder found at one symprec. number is its International Tables number (1-230) and symbol its short Hermann-Mauguin symbol without spaces ('Fd-3m'), both None where the search finds no group at that symprec (atoms closer than symprec to each other, or no group within it)."""
    symprec: float
    number: int | None
    symbol: str | None

def symmetry_ladder(
    structure: npt.ArrayLike | _AtomsLike | _StructureLike | _SpglibCell,
    positions: npt.ArrayLike | None = None,
    numbers: npt.ArrayLike | None = None,
    *,
    symprecs: Sequence[float] | npt.NDArray[Any] = (1e-05, 0.0001, 0.001, 0.01, 0.1),
    magmoms: npt.ArrayLike | None = None,
) -> list[LadderRung]:
    """The space group of a structure at each of several symmetry tolerances.

A relaxed structure misses its symmetry by a little: at a symprec below that miss the
search finds a subgroup (often monoclinic or triclinic), at a larger one the crystal's
own group. The ladder shows at which tolerance each group is found, for choosing the
symprec of classify. The structure is read as classify reads it and searched the same way:
each rung's number is the spacegroup that classify gives at that symprec, wherever
classify succeeds. Only the three-dimensional space group is searched (a structure
object's pbc is not used).

Parameters
----------
structure : array_like, ASE Atoms, pymatgen Structure or spglib's tuple
    A cell (3, 3) whose rows are the lattice vectors (any unit), with positions and
    numbers; or a structure object that carries its atoms (as classify takes it).
positions : array_like, optional
    Fractional positions (n, 3), with a cell.
numbers : array_like, optional
    Species numbers (n,), any integers, with a cell.
symprecs : sequence of float, default (1e-5, 1e-4, 1e-3, 1e-2, 1e-1)
    The distance tolerances, in the cell's length unit: finite positive numbers, at
    least one, searched in the order given.
magmoms : array_like, optional
    Magnetic moments (n,) or (n, 3): atoms whose moments differ are never mapped onto
    each other. Replaces a structure object's own moments.

Returns
-------
list of LadderRung
    One (symprec, number, symbol) per symprec, in the order given: the International
    Tables number (int) and the short Hermann-Mauguin symbol without spaces (str) of the
    group found, both None where the search finds none at that symprec (atoms closer
    than symprec to each other, or no group within it).

Raises
------
ValueError
    symprecs empty, of more than one dimension, or holding a number that is not finite
    and positive; a structure that classify would refuse to read (wrong shapes,
    non-finite entries, a degenerate cell); a cell without positions and numbers.
TypeError
    symprecs a single number; entries that are no real numbers.

Examples
--------
Silicon with one atom moved by 3.8e-5 (in the cell's unit, a fraction 1e-5 of c):

>>> import numpy as np
>>> import vorzi
>>> cell = 5.431 / 2 * np.array([[0, 1, 1], [1, 0, 1], [1, 1, 0]])
>>> positions, numbers = [[0, 0, 0], [0.25, 0.25, 0.25 + 1e-5]], [14, 14]
>>> for rung in vorzi.symmetry_ladder(cell, positions, numbers):
...     print(rung)
LadderRung(symprec=1e-05, number=12, symbol='C2/m')
LadderRung(symprec=0.0001, number=227, symbol='Fd-3m')
LadderRung(symprec=0.001, number=227, symbol='Fd-3m')
LadderRung(symprec=0.01, number=227, symbol='Fd-3m')
LadderRung(symprec=0.1, number=227, symbol='Fd-3m')

At a symprec beyond the distance between neighbours (2.35 here) no group is found:

>>> vorzi.symmetry_ladder(cell, positions, numbers, symprecs=[3.0])
[LadderRung(symprec=3.0, number=None, symbol=None)]"""

def primitive(
    cell: npt.ArrayLike | _AtomsLike | _StructureLike | _SpglibCell,
    positions: npt.ArrayLike | None = None,
    numbers: npt.ArrayLike | None = None,
    *,
    symprec: float | None = 1e-05,
    magmoms: npt.ArrayLike | None = None,
) -> tuple[npt.NDArray[Any], ...]:
    """The structure in the convention's standard primitive cell, its atoms folded into it.

The cell is the primitive cell of the structure's classification (rows, in the
structure's own Cartesian frame, not rotated): what ``classify(...).primitive`` gives.
The atoms that the crystal's pure translations map onto each other (within symprec, of
one species and moment) are one atom, at their mean position, in fractions of the cell
wrapped into [0, 1), in the order of each one's first atom: a cell of n lattice points
(a conventional cell, a supercell) gives a structure of 1/n its atoms. Numbers and
moments follow their atoms.
Classified again, the result has a transformation of determinant +-1, the same space
group and variant, and the same special points in Cartesian coordinates, up to a
reciprocal lattice vector of the primitive cell.

Parameters
----------
cell : array_like or structure
    The lattice vectors as rows (3, 3) with positions and numbers, or a structure object
    as classify takes it: an ASE Atoms, a pymatgen Structure or spglib's (cell,
    positions, numbers[, magmoms]). Always three-dimensional: an object's pbc is not read.
positions : array_like, optional
    Fractional positions (n, 3), with cell as an array.
numbers : array_like, optional
    Species numbers (n,), any integers, with positions.
symprec : float or None, optional
    The symmetry search's tolerance (in the cell's length unit), as classify's, also
    for the translations that fold the atoms. None: 1e-5.
magmoms : array_like, optional
    Magnetic moments (n,) or (n, 3), replacing a structure object's own.

Returns
-------
tuple
    (cell, positions, numbers): float64 (3, 3), float64 (m, 3) and numbers (m,) in
    their own dtype; with moments (given, or a structure object's), a fourth item, the
    moments (m,) or (m, 3), float64. spglib's layout, which classify takes as it is.

Raises
------
ValueError
    For a bare cell (no atoms), anything classify refuses in a structure, or atoms that
    the translations found within symprec do not fold onto the primitive cell.
TypeError
    For arguments whose type classify refuses.

Examples
--------
>>> import numpy as np, vorzi
>>> bcc = vorzi.primitive(2.87 * np.eye(3), [[0, 0, 0], [0.5, 0.5, 0.5]], [26, 26])
>>> bcc[1], bcc[2]
(array([[0., 0., 0.]]), array([26]))
>>> vorzi.classify(bcc).transformation.tolist()
[[1, 0, 0], [0, 1, 0], [0, 0, 1]]"""

def path(code: _Number, /) -> list[list[str]]:
    """The band path of the variant code, as the convention gives it: its segments, each a list of labels of labels(code), a jump between two segments; the plane lattices' codes 100-104 give theirs; [] for the fallback."""

class BandPath:
    """A band path sampled in a classified cell; made by bandpath(). Immutable; pickled by value; == compares every field bit for bit."""
    @property
    def variant(self) -> str:
        """The variant, e.g. 'FCC'."""
    @property
    def code(self) -> int:
        """The variant code: 0-24 (100-104 for a plane lattice), 200-228 for the hpkot convention, 300-321 for bc."""
    @property
    def spacegroup(self) -> int | None:
        """The space group number of the classification, None without atoms."""
    @property
    def layergroup(self) -> int | None:
        """The layer group number of a two-dimensional classification with atoms, else None."""
    @property
    def cell(self) -> npt.NDArray[np.float64]:
        """float64 (3, 3): the cell (rows) whose reciprocal basis kpts are fractions of."""
    @property
    def path(self) -> list[list[str]]:
        """The segments sampled, each a list of labels, a jump between two; lines between one place skipped."""
    @property
    def special_points(self) -> dict[str, npt.NDArray[np.float64]]:
        """The variant's labelled points and then the caller's own (bandpath's points), label to float64 (3,), in the reciprocal basis of cell."""
    @property
    def kpts(self) -> npt.NDArray[np.float64]:
        """float64 (N, 3), read-only: the sampled path, fractions of the reciprocal basis of cell, in double from the classification's points."""
    @property
    def x(self) -> npt.NDArray[np.float64]:
        """float64 (N,), read-only: cumulative Cartesian distance along the path, 2 pi included; equal at both sides of a jump."""
    @property
    def ticks(self) -> npt.NDArray[np.float64]:
        """float64, read-only: the positions of the labelled points on x."""
    @property
    def tick_labels(self) -> list[str]:
        """The label of each tick; 'X|M' where a jump joins two labels."""
    @property
    def latex_tick_labels(self) -> list[str]:
        r"""The tick labels in TeX for a plot: '$\Gamma$', '$\Sigma_1$', '$\mathrm{X}$', '$\mathrm{K}|\mathrm{U}$'."""
    @property
    def kpt_labels(self) -> list[str]:
        """The label of each row of kpts: the vertex's label, '' between vertices."""
    @property
    def density(self) -> float | None:
        """The density the path was sampled at; None when npoints was given."""
    def __len__(self) -> int: ...
    def vasp(self, mode: Literal["line", "explicit"] = "line", *, cartesian: bool = False) -> str:
        r"""A VASP KPOINTS file. mode='line' (the default): line mode, one line per pair of vertices, labels after '!' with Γ written \Gamma and Σ \Sigma; one points-per-line number for all lines: the most rows that one line has in the sampling, both ends counted. mode='explicit': every row of kpts with weight 1, the vertices' labels after the weight. Reciprocal coordinates; cartesian=True: Cartesian, k inv(cell)^T in 1/length without 2 pi, the unit VASP reads for a scale factor of 1."""
    @overload
    def vasp_hybrid(self, ibzkpt_text: str, splits: Literal[1] = 1) -> str: ...
    @overload
    def vasp_hybrid(self, ibzkpt_text: str, splits: int) -> str | list[str]: ...
    def qe(self) -> str:
        """A Quantum ESPRESSO K_POINTS crystal_b block: each vertex weighted with the number of points to the next vertex (1 before a jump), so that the code's expansion gives kpts."""
    def castep(self, *, explicit: bool = False) -> str:
        """CASTEP cell-file block: %block spectral_kpoint_path with the vertices, BREAK at a jump (CASTEP samples the lines at its SPECTRAL_KPOINT_PATH_SPACING); explicit=True: %block spectral_kpoint_list with every row of kpts, weight 1. Labels after '!', Γ written Gamma."""
    def aims(self) -> str:
        """FHI-aims control.in lines: one 'output band' per line of the path with its two ends, its number of rows (both ends counted) and its two labels, Γ written Gamma."""
    def abinit(self) -> str:
        """ABINIT input variables: ndtset and one dataset per segment of the path (a jump starts the next), each with kptopt -(lines), kptbounds (its vertices, labels after '#') and ndivk (the rows from one vertex to the next), so that the code's expansion gives kpts."""
    def wannier90(self) -> str:
        """A Wannier90 begin kpoint_path ... end kpoint_path block: one line per line of the path, each end as its label (Γ written G) and coordinates."""
    def phonopy(self) -> str:
        r"""phonopy band.conf settings: BAND (',' at a jump), BAND_LABELS in TeX ($\Gamma$, $\mathrm{X}$), BAND_POINTS (as vasp's points per line) and PRIMITIVE_AXES. For a primitive cell PRIMITIVE_AXES is the identity and the coordinates are fractions of the reciprocal basis of cell, phonopy's unit cell; for a cell of n > 1 lattice points (a conventional cell, a supercell) PRIMITIVE_AXES is the matrix M from cell to the classification's primitive cell as phonopy reads it, (a_p b_p c_p) = (a b c) M with the vectors as columns, in exact fractions, and the coordinates are fractions of the primitive cell's reciprocal basis."""
    def as_dict(self) -> dict[str, Any]:
        """Everything as plain lists, floats, ints and strings (JSON-serialisable): variant, code, spacegroup, layergroup, cell, special_points, path, density, kpts, x, ticks, tick_labels, kpt_labels."""
    def __eq__(self, other: object) -> bool: ...

def bandpath(
    c: Classification,
    *,
    density: float | None = None,
    npoints: int | None = None,
    path: str | Sequence[list[str] | tuple[str, ...]] | None = None,
    points: Mapping[str, Sequence[SupportsFloat]] | None = None,
) -> BandPath:
    r"""The variant's band path sampled in the classified cell: about density rows per unit of inverse length (2 pi included; 20 when neither is given) or exactly npoints rows, at least one per vertex. Vertices are the classification's points, bit for bit. path, in the variant's labels, replaces the published path: a str with '-' between points and '|' or ',' between segments ('Γ-X-W|L-Γ'; G, Gamma, GAMMA or \Gamma for Γ, Sigma, SIGMA or \Sigma for Σ, as in \Sigma1), or a list of segments, each a list of labels. Lines between two vertices at one place (within 1e-6 of the reciprocal lattice's scale) are skipped, and a jump between one place joins its segments. points adds labelled points of one's own for path: a mapping of labels to three numbers, fractions of the reciprocal basis of the classified cell ({'A': (0.5, 0.5, 0.25)}); each label a letter followed by letters or digits (at most 16 characters), none a label of the variant or a spelling of one (G, Gamma)."""

def brillouin_zone(c: Classification, /) -> tuple[npt.NDArray[np.float64], list[list[int]]]:
    """The first Brillouin zone of a vorzi.Classification's lattice (the lattice of its primitive cell), as (vertices, faces): vertices a float64 array of shape (V, 3), Cartesian, in the units of K = 2 pi k inv(cell)^T; faces a list of lists of vertex indices, each face counter-clockwise seen from outside. A two-dimensional classification's zone is a polygon in its plane: one face, counter-clockwise seen from the side its non-periodic vector points to."""

def vacuum_axis(cell: npt.ArrayLike, positions: npt.ArrayLike) -> int | None:
    """The axis (0, 1 or 2) across which the atoms (fractional positions (n, 3) in cell) leave a vacuum gap: more than half the cell's height along it, and more than twice as wide as the widest gap along the other axes; None when none does."""
