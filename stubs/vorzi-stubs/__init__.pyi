"""A function which return high symmetry K Points of cpu"""

from collections.abc import Mapping, Sequence
from typing import Any, Literal, NamedTuple, Protocol, SupportsFloat, SupportsIndex, TypeAlias, overload

import numpy as np
import numpy.typing as npt
from ase.dft.kpoints import BandPath as _AseBandPath
from pymatgen.io.vasp.inputs import Kpoints as _Kpoints

# What the module converts to float32: a float, or anything with __float__ or __index__
# (int, bool, NumPy scalars). str, None, complex and lists are refused.
_Number: TypeAlias = SupportsFloat | SupportsIndex

# The distribution's version, as importlib.metadata.version("vorzi") gives it.
__version__: str

def kp(
    code: _Number, a: _Number, b: _Number, c: _Number, rhl_angle: _Number, mcl_angle: _Number, /
) -> list[list[float]]:
    """A function which return high symmetry K Points.

Parameters
----------
code, a, b, c, rhl_angle, mcl_angle : float
    arg0 ... arg5: the variant code (0-24, truncated toward zero after rounding to
    float32; any other gives the two-point fallback), the lattice lengths a, b, c (any
    one unit), the rhombohedral angle (RHL1, RHL2) and the monoclinic angle (MCL,
    MCLC1-5) in degrees. Each is rounded to float32; those the variant does not use are
    ignored, NaN included.

Returns
-------
list of list of float
    The variant's n points (4 to 19) in the published order, each [k1, k2, k3]:
    fractions of the reciprocal basis of the variant's standard primitive cell, float32
    values widened exactly.

Raises
------
TypeError
    For another number of arguments, a keyword argument, or an argument that is no
    number (str, None, complex, a list).

Examples
--------
>>> import vorzi
>>> vorzi.kp(0, 1, 1, 1, 90, 90)
[[0.0, 0.0, 0.0], [0.0, 0.5, 0.0], [0.5, 0.5, 0.5], [0.5, 0.5, 0.0]]
>>> vorzi.labels(0)
['Γ', 'X', 'R', 'M']
>>> vorzi.kp(25, 1, 1, 1, 90, 90)
[[0.0, 0.0, 0.0], [0.0, -0.0, 0.0]]"""

def kpuni(
    code: _Number, a: _Number, b: _Number, c: _Number, rhl_angle: _Number, mcl_angle: _Number, /
) -> list[list[float]]:
    """A function which return high symmetry K Points with the size 20x3,(list type).

Parameters
----------
code, a, b, c, rhl_angle, mcl_angle : float
    arg0 ... arg5: the variant code (0-24, truncated toward zero after rounding to
    float32; any other gives the two-point fallback), the lattice lengths a, b, c (any
    one unit), the rhombohedral angle (RHL1, RHL2) and the monoclinic angle (MCL,
    MCLC1-5) in degrees. Each is rounded to float32; those the variant does not use are
    ignored, NaN included.

Returns
-------
list of list of float
    Exactly 20 points: those of kp, then [0.0, 0.0, 0.0].

Raises
------
TypeError
    For another number of arguments, a keyword argument, or an argument that is no
    number (str, None, complex, a list).

Examples
--------
>>> import vorzi
>>> points = vorzi.kpuni(0, 1, 1, 1, 90, 90)
>>> len(points), points[1], points[4]
(20, [0.0, 0.5, 0.0], [0.0, 0.0, 0.0])"""

def kpeuni(row: npt.ArrayLike, /) -> npt.NDArray[np.float32]:
    """A function which return high symmetry K Points with the size 20x3(np.ndarray type).

Parameters
----------
row : array_like of shape (1, 6) or (6,)
    The six numbers of kp, cast to float32.

Returns
-------
numpy.ndarray
    float32, shape (3, 20), Fortran-ordered, writeable: column j is point j of
    kp, zero after the variant's points.

Raises
------
TypeError
    For an array of another shape or number of dimensions, or values NumPy will not
    cast to float32.

Examples
--------
>>> import vorzi
>>> m = vorzi.kpeuni([0, 1, 1, 1, 90, 90])
>>> m.shape, m.dtype, m[:, 1].tolist()
((3, 20), dtype('float32'), [0.0, 0.5, 0.0])"""

def kps(rows: npt.ArrayLike, /) -> list[npt.NDArray[np.float32]]:
    """A function which return high symmetry K Points with the size c*[20x3] (list of np.ndarray type).

Parameters
----------
rows : array_like of shape (m, 6), or (6,) as one row
    One row of the six numbers of kp per lattice, cast to float32; m may be 0.

Returns
-------
list of numpy.ndarray
    m arrays, each what kpeuni gives for its row.

Raises
------
TypeError
    For an array of another shape or number of dimensions, or values NumPy will not
    cast to float32.

Examples
--------
>>> import vorzi
>>> arrays = vorzi.kps([[0, 1, 1, 1, 90, 90], [1, 1, 1, 1, 90, 90]])
>>> len(arrays), arrays[1].shape
(2, (3, 20))"""

def labels(code: _Number, /) -> list[str]:
    """The labels of the high symmetry K Points that kp returns for the variant code, in the same order.

Parameters
----------
code : float
    arg0: the variant code, converted and truncated as by kp.

Returns
-------
list of str
    One label per point of kp for the code, in the same order ('Γ', 'Σ1', ...);
    ['', ''] for the fallback.

Raises
------
TypeError
    For another number of arguments, a keyword argument, or an argument that is no
    number (str, None, complex, a list).

Examples
--------
>>> import vorzi
>>> vorzi.labels(2)
['Γ', 'H', 'P', 'N']
>>> vorzi.labels(-1)
['', '']"""

def kpstack(rows: npt.ArrayLike, /) -> npt.NDArray[np.float32]:
    """High symmetry K Points of every row as one float32 array of shape (m, 3, 20); slice [i] equals kps(rows)[i]. Releases the GIL while it computes.

Parameters
----------
rows : array_like of shape (m, 6), or (6,) as one row
    As for kps.

Returns
-------
numpy.ndarray
    float32, shape (m, 3, 20), strides (240, 4, 12): [i] equals kps(rows)[i]
    bit for bit.

Raises
------
TypeError
    For an array of another shape or number of dimensions, or values NumPy will not
    cast to float32.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> rows = np.array([[0, 1, 1, 1, 90, 90], [7, 1.1, 1.7, 2.9, 90, 90]])
>>> stack = vorzi.kpstack(rows)
>>> stack.shape, stack.strides
((2, 3, 20), (240, 4, 12))
>>> bool((stack[1].view(np.uint32) == vorzi.kps(rows)[1].view(np.uint32)).all())
True"""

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
    """A lattice classified in a convention (Setyawan-Curtarolo by default; see convention); made by classify().

Immutable; compares equal by value (==), pickles by value (the state is checked field by
field when it is loaded) and has a readable repr.

Parameters
----------
None
    Classification() is refused: classify() and classify_many() make them.

Returns
-------
Classification
    What classify() returns.

Raises
------
TypeError
    Classification() itself; any use of an empty one (Classification.__new__ or a pickle
    without its state); a subclass (the type is final).

Examples
--------
>>> import pickle
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c
Classification(variant='FCC', code=1, bravais='cF', parameters={'a': 4})
>>> pickle.loads(pickle.dumps(c)) == c
True"""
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
    """The Setyawan-Curtarolo variant of a cell (rows are the lattice vectors, any unit, orientation, handedness or choice of cell), its standard setting and its special points in the reciprocal basis of the cell. Without atoms the lattice's own symmetry decides; with fractional positions (n, 3) and species numbers (n,) the crystal's space group (from moyo's symmetry search, within symprec) decides, and tol is not used. tol is relative. pbc with one False axis classifies the plane of the other two (a slab or monolayer): one of the five plane lattices, by the layer group with atoms. cell may also be a structure: an ASE Atoms, a pymatgen Structure or spglib's (cell, positions, numbers[, magmoms]). magmoms (n,) or (n, 3): atoms whose moments differ are never mapped onto each other.

Parameters
----------
cell : array_like of shape (3, 3), or a structure object
    Rows the lattice vectors, in any unit; or an ASE Atoms (its own pbc and initial
    moments are read), a pymatgen Structure or spglib's tuple, in place of cell,
    positions and numbers.
positions : array_like of shape (n, 3), optional
    Fractional coordinates of the atoms, with numbers.
numbers : array_like of shape (n,), optional
    Species numbers, any integers: equal numbers are one species.
tol : float, default 1e-4
    Without atoms: the relative strain by which the cell may miss a lattice symmetry or a
    variant boundary and still be given it, in (0, 0.1].
symprec : float or None, default 1e-5
    With atoms: the symmetry search's distance tolerance, in the cell's length unit
    (None: the default).
pbc : sequence of three bool, optional
    The periodic axes; one False classifies the plane of the other two. Default: all
    periodic, or a structure object's own.
magmoms : array_like of shape (n,) or (n, 3), optional
    Initial magnetic moments, collinear or not; replaces a structure object's own.
convention : {'sc', 'hpkot', 'bc'}, default 'sc'
    'sc': Setyawan-Curtarolo, codes 0-24 (100-104 for a plane lattice). 'hpkot': the
    extended Bravais lattices of Hinuma, Pizzi, Kumagai, Oba and Tanaka (Comput. Mater.
    Sci. 128, 140 (2017)), codes 200-228, by the space group and its standardized
    conventional cell (without atoms, the symmorphic group of the lattice's holohedry).
    'bc': the 22 Brillouin zones of Bradley and Cracknell (The Mathematical Theory of
    Symmetry in Solids, 1972), codes 300-321, by the same. The record carries its own
    labels, points and path; row is None beside 'sc'.
time_reversal : bool, default True
    False: an 'hpkot' crystal without inversion gets the path through -k as well, its
    points primed (X′ = -X).

Returns
-------
Classification
    The variant, its standard setting and the special points in the reciprocal basis of
    cell.

Raises
------
ValueError
    For a wrong shape, non-finite entries, a singular or degenerate cell, a lattice
    outside the domain (anisotropy above 1e5, lengths outside 1e-15 to 1e15), tol not in
    (0, 0.1] or symprec not finite and positive, positions without numbers or of another
    length, two atoms closer than symprec (named), no space group from the search, more
    than one non-periodic axis, a non-periodic vector tilted from the plane's normal, an
    unknown convention, or another convention than 'sc' for a plane lattice.
TypeError
    For entries that are no real numbers (complex, strings, booleans, times) or a pbc
    that is not three booleans.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> c.variant, c.bravais, round(c.parameters["a"], 6)
('FCC', 'cF', 5.43)

With atoms the space group decides: rock salt in its cubic cell of eight atoms is FCC,
its cell holding four primitive cells.

>>> positions = [[0, 0, 0], [0, 0.5, 0.5], [0.5, 0, 0.5], [0.5, 0.5, 0],
...              [0.5, 0.5, 0.5], [0.5, 0, 0], [0, 0.5, 0], [0, 0, 0.5]]
>>> nacl = vorzi.classify(5.64 * np.eye(3), positions, [11] * 4 + [17] * 4)
>>> nacl.spacegroup, nacl.variant, round(abs(np.linalg.det(nacl.transformation)))
(225, 'FCC', 4)

The same crystal in the other conventions:

>>> vorzi.classify(5.64 * np.eye(3), positions, [11] * 4 + [17] * 4, convention="hpkot").variant
'cF2'
>>> zns = vorzi.classify([[0, 2.705, 2.705], [2.705, 0, 2.705], [2.705, 2.705, 0]],
...                      [[0, 0, 0], [0.25, 0.25, 0.25]], [30, 16], convention="hpkot", time_reversal=False)
>>> zns.spacegroup, zns.path[2]
(216, ['Γ', 'X′', 'U′'])"""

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
    """LadderRung(symprec, number, symbol): the space group that symmetry_ladder found at one symprec. number is its International Tables number (1-230) and symbol its short Hermann-Mauguin symbol without spaces ('Fd-3m'), both None where the search finds no group at that symprec (atoms closer than symprec to each other, or no group within it).

Parameters
----------
symprec : float
    The symmetry tolerance searched at.
number : int or None
    The space group number found.
symbol : str or None
    Its short Hermann-Mauguin symbol.

Returns
-------
LadderRung
    A tuple of the three, with the fields by name and by index.

Raises
------
TypeError
    For another number of fields.

Examples
--------
>>> import vorzi
>>> rung = vorzi.LadderRung(1e-3, 227, "Fd-3m")
>>> rung.number, rung[2], rung == (1e-3, 227, "Fd-3m")
(227, 'Fd-3m', True)"""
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
    """The band path of the variant code, as the convention gives it: its segments, each a list of labels of labels(code), a jump between two segments; the plane lattices' codes 100-104 give theirs; [] for the fallback.

Parameters
----------
code : float
    arg0: the variant code, read as by labels; 100-104 for the plane lattices.

Returns
-------
list of list of str
    The segments, each a list of labels of labels(code) (the plane lattices'
    own labels for 100-104); [] for the fallback.

Raises
------
TypeError
    For another number of arguments, a keyword argument, or an argument that is no
    number (str, None, complex, a list).

Examples
--------
>>> import vorzi
>>> vorzi.path(0)
[['Γ', 'X', 'M', 'Γ', 'R', 'X'], ['M', 'R']]
>>> vorzi.path(103)
[['Γ', 'M', 'K', 'Γ']]
>>> vorzi.path(99)
[]"""

class BandPath:
    """A band path sampled in a classified cell; made by bandpath(). Immutable; pickled by value; == compares every field bit for bit.

Its arrays (kpts, x, ticks) are read-only views of the arrays it holds; len(bp) is the
number of rows. A pickled state is checked field by field when it is loaded.

Parameters
----------
None
    BandPath() is refused: bandpath() makes them.

Returns
-------
BandPath
    What bandpath() returns.

Raises
------
TypeError
    BandPath() itself, or BandPath.__new__ without a state; a subclass (the type is
    final).
ValueError
    BandPath.__new__(BandPath, state) for a forged or damaged state.

Examples
--------
>>> import pickle
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> len(bp), bp.kpts.shape, bp.kpts.flags.writeable
(12, (12, 3), False)
>>> pickle.loads(pickle.dumps(bp)) == bp
True"""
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
    def to_ase(self) -> _AseBandPath:
        r"""ASE's band path of the same k-points, for ASE's calculators and its plots.

        Returns
        -------
        ase.dft.kpoints.BandPath
            The cell, a copy of kpts, every labelled point (special_points) and the sampled path as
            ASE's path string (labels run together, ',' at a jump). Γ is written G and Σ S, as ASE's
            own tables of the convention write them; every other label is kept. ASE finds the
            vertices in kpts again for its distance axis (get_linear_kpoint_axis): a line sampled
            by its two ends alone reads to it as a jump.

        Raises
        ------
        ImportError
            Without ASE, which the io extra installs: pip install "vorzi[io]".
        ValueError
            For a point of one's own that ASE's path string would not read as one label (ASE
            starts a label at each upper-case letter), or whose ASE spelling is another label's.
        """
    def to_pymatgen(self) -> _Kpoints:
        r"""pymatgen's line-mode KPOINTS of the path (pymatgen.io.vasp.inputs.Kpoints), for pymatgen's
        VASP input sets.

        Returns
        -------
        pymatgen.io.vasp.inputs.Kpoints
            Line mode in reciprocal coordinates: the two ends of each line of the path, a jump
            between two lines that do not meet, their labels as vasp() writes them (Γ as \Gamma,
            Σ as \Sigma), the points per line of vasp() and its comment. str() of it is a KPOINTS
            file that Kpoints.from_str reads back.

        Raises
        ------
        ImportError
            Without pymatgen, which the pymatgen extra installs: pip install "vorzi[pymatgen]".
        """
    def __eq__(self, other: object) -> bool: ...

def bandpath(
    c: Classification,
    *,
    density: float | None = None,
    npoints: int | None = None,
    path: str | Sequence[list[str] | tuple[str, ...]] | None = None,
    points: Mapping[str, Sequence[SupportsFloat]] | None = None,
) -> BandPath:
    """The variant's band path sampled in the classified cell: about density rows per unit of inverse length (2 pi included; 20 when neither is given) or exactly npoints rows, at least one per vertex. Vertices are the classification's points, bit for bit. path, in the variant's labels, replaces the published path: a str with '-' between points and '|' or ',' between segments ('Γ-X-W|L-Γ'; G, Gamma, GAMMA or \\Gamma for Γ, Sigma, SIGMA or \\Sigma for Σ, as in \\Sigma1), or a list of segments, each a list of labels. Lines between two vertices at one place (within 1e-6 of the reciprocal lattice's scale) are skipped, and a jump between one place joins its segments. points adds labelled points of one's own for path: a mapping of labels to three numbers, fractions of the reciprocal basis of the classified cell ({'A': (0.5, 0.5, 0.25)}); each label a letter followed by letters or digits (at most 16 characters), none a label of the variant or a spelling of one (G, Gamma).

Parameters
----------
c : Classification
    What classify() returned for the cell the path is sampled in.
density : float, optional
    Rows per unit of inverse length, 2 pi included (ASE's unit); finite and positive.
    Default 20 when npoints is not given either.
npoints : int, optional
    Exactly this many rows: at least the number of vertices (each visit counted), at
    most 10,000,000.
path : str or list of list of str, optional
    A path of one's own in the variant's labels (and those of points):
    'G-X-W|L-G', or [['Γ', 'X', 'W'], ['L', 'Γ']].
points : mapping of str to three numbers, optional
    Labelled points of one's own for path, in fractions of the reciprocal basis of
    c.cell, each within 1e6.

Returns
-------
BandPath
    The sampled path, its distance axis, ticks and labels, and its text formats.

Raises
------
TypeError
    For a c that is no Classification, or a path or points of the wrong types.
ValueError
    For a density that is not finite and positive, npoints below the vertex count,
    both given, a label that is neither the variant's nor one of points, a label of
    points that spells one of the variant's or is not a letter followed by letters or
    digits (at most 16), a point beyond 1e6, or a path with no line of any length.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> c = vorzi.classify(3.0 * np.eye(3))
>>> bp = vorzi.bandpath(c, npoints=12)
>>> bp
BandPath(variant='CUB', path='Γ-X-M-Γ-R-X|M-R', npoints=12, length=7.91731)
>>> bp.tick_labels
['Γ', 'X', 'M', 'Γ', 'R', 'X|M', 'R']
>>> mine = vorzi.bandpath(c, path="G-A-R", points={"A": (0.25, 0.5, 0)}, npoints=9)
>>> mine.kpts[4].tolist(), mine.kpt_labels[4]
([0.25, 0.5, 0.0], 'A')"""

def brillouin_zone(c: Classification, /) -> tuple[npt.NDArray[np.float64], list[list[int]]]:
    """The first Brillouin zone of a vorzi.Classification's lattice (the lattice of its primitive cell), as (vertices, faces): vertices a float64 array of shape (V, 3), Cartesian, in the units of K = 2 pi k inv(cell)^T; faces a list of lists of vertex indices, each face counter-clockwise seen from outside. A two-dimensional classification's zone is a polygon in its plane: one face, counter-clockwise seen from the side its non-periodic vector points to.

Parameters
----------
c : Classification
    arg0: what classify() returned.

Returns
-------
tuple of (numpy.ndarray, list of list of int)
    vertices, float64 (V, 3), and faces, each a list of indices into vertices.

Raises
------
TypeError
    For anything but a Classification.
ValueError
    For one outside classify's domain (only a forged one can be).

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> vertices, faces = vorzi.brillouin_zone(c)
>>> vertices.shape, sorted(len(face) for face in faces)
((24, 3), [4, 4, 4, 4, 4, 4, 6, 6, 6, 6, 6, 6, 6, 6])"""

def vacuum_axis(cell: npt.ArrayLike, positions: npt.ArrayLike) -> int | None:
    """The axis (0, 1 or 2) across which the atoms (fractional positions (n, 3) in cell) leave a vacuum gap: more than half the cell's height along it, and more than twice as wide as the widest gap along the other axes; None when none does.

Parameters
----------
cell : array_like of shape (3, 3)
    Rows the lattice vectors.
positions : array_like of shape (n, 3)
    Fractional coordinates of the atoms.

Returns
-------
int or None
    0, 1 or 2, the axis across the vacuum; None when no axis has such a gap.

Raises
------
ValueError
    For a wrong shape or non-finite positions.
TypeError
    For entries that are no real numbers.

Examples
--------
>>> import vorzi
>>> cell = [[3.0, 0, 0], [0, 3.0, 0], [0, 0, 20.0]]
>>> vorzi.vacuum_axis(cell, [[0, 0, 0.45], [0.5, 0.5, 0.55]])
2
>>> print(vorzi.vacuum_axis(cell, [[0, 0, 0], [0.5, 0.5, 0.25], [0, 0, 0.5], [0.5, 0.5, 0.75]]))
None"""
