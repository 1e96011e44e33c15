// symmetry_ladder: the space group of a structure at each of several symprecs, read and
// searched exactly as classify reads and searches it (structures.h), so that each rung's
// group is the spacegroup classify gives at that symprec.
#include <pybind11/pybind11.h>
#include <pybind11/eval.h>
#include <pybind11/numpy.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "record.h"
#include "structures.h"
#include "symmetry_search.h"

namespace py = pybind11;

namespace vorzi {

namespace {

const char* const rung_doc =
    "LadderRung(symprec, number, symbol): the space group that symmetry_ladder found at one symprec. "
    "number is its International Tables number (1-230) and symbol its short Hermann-Mauguin symbol "
    "without spaces ('Fd-3m'), both None where the search finds no group at that symprec (atoms "
    "closer than symprec to each other, or no group within it)." R"doc(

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
(227, 'Fd-3m', True))doc";

const char* const ladder_doc = R"(The space group of a structure at each of several symmetry tolerances.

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
[LadderRung(symprec=3.0, number=None, symbol=None)])";

std::vector<double> read_symprecs(const py::handle& obj) {
    const RealArray a = real_array(obj, "symprecs");
    if (a.ndim() == 0) throw py::type_error("symprecs must be a sequence of numbers, not a single number");
    if (a.ndim() != 1) {
        throw py::value_error("symprecs must be a sequence of numbers, got an array of " + std::to_string(a.ndim()) +
                              " dimensions");
    }
    if (a.shape(0) == 0) throw py::value_error("symprecs must hold at least one number");
    std::vector<double> out(a.data(), a.data() + a.shape(0));
    for (const double v : out) {
        if (!(std::isfinite(v) && v > 0)) {
            throw py::value_error("symprecs must be finite positive numbers, got " +
                                  py::repr(py::float_(v)).cast<std::string>());
        }
    }
    return out;
}

// The structure of symmetry_ladder's arguments, with the checks and errors of classify's.
Structure read_arguments(const py::object& structure, const py::object& positions, const py::object& numbers,
                         const py::object& magmoms) {
    const bool array = py::detail::npy_api::get().PyArray_Check_(structure.ptr());
    if (std::optional<Structure> s = array ? std::nullopt : structure_object(structure)) {
        if (!positions.is_none() || !numbers.is_none()) {
            throw py::value_error("positions and numbers come from the structure object: give neither");
        }
        if (!magmoms.is_none()) s->moments = read_moments(magmoms, s->positions.size());
        return *std::move(s);
    }
    const Matrix3 cell = read_cell(structure);
    if (positions.is_none() != numbers.is_none()) throw py::value_error("positions and numbers must be given together");
    if (positions.is_none()) {
        throw py::value_error("symmetry_ladder needs atoms: a cell with positions and numbers, or a structure object");
    }
    return read_structure(cell, positions, numbers, magmoms);
}

}  // namespace

// LadderRung: a named tuple of three fields, made here rather than by
// collections.namedtuple so that importing the module imports nothing else (the
// command's start-up): the same behaviour (fields by name and by index, _fields,
// _asdict, _replace, _make, pickling by value, equality as tuples).
constexpr const char* rung_source = R"py(
class LadderRung(tuple):
    __slots__ = ()
    _fields = ("symprec", "number", "symbol")
    _field_defaults = {}
    __match_args__ = ("symprec", "number", "symbol")

    def __new__(cls, symprec, number, symbol):
        return tuple.__new__(cls, (symprec, number, symbol))

    @classmethod
    def _make(cls, iterable):
        values = tuple(iterable)
        if len(values) != 3:
            raise TypeError(f"Expected 3 arguments, got {len(values)}")
        return tuple.__new__(cls, values)

    def _replace(self, **changes):
        values = {name: changes.pop(name, value) for name, value in zip(self._fields, self)}
        if changes:
            raise ValueError(f"Got unexpected field names: {list(changes)!r}")
        return type(self)(**values)

    def _asdict(self):
        return dict(zip(self._fields, self))

    def __repr__(self):
        return f"LadderRung(symprec={self[0]!r}, number={self[1]!r}, symbol={self[2]!r})"

    def __getnewargs__(self):
        return tuple(self)

    symprec = property(lambda self: tuple.__getitem__(self, 0), doc=symprec_doc)
    number = property(lambda self: tuple.__getitem__(self, 1), doc=number_doc)
    symbol = property(lambda self: tuple.__getitem__(self, 2), doc=symbol_doc)
)py";

void bind_ladder(py::module_& m) {
    py::dict scope;
    scope["__name__"] = m.attr("__name__");
    scope["__builtins__"] = py::module_::import("builtins");
    scope["symprec_doc"] = "The symmetry tolerance, in the cell's length unit." R"doc(

Parameters
----------
None

Returns
-------
float
    As given to symmetry_ladder.

Raises
------
None
    Reading a field cannot fail.

Examples
--------
>>> import vorzi
>>> vorzi.LadderRung(1e-3, 221, 'Pm-3m').symprec
0.001)doc";
    scope["number_doc"] = "The International Tables number (1-230), or None where no group was found." R"doc(

Parameters
----------
None

Returns
-------
int or None
    1-230, or None.

Raises
------
None
    Reading a field cannot fail.

Examples
--------
>>> import vorzi
>>> vorzi.symmetry_ladder([[0, 2, 2], [2, 0, 2], [2, 2, 0]], [[0, 0, 0]], [29])[0].number
225)doc";
    scope["symbol_doc"] = "The short Hermann-Mauguin symbol without spaces ('Fd-3m'), or None where no group was found." R"doc(

Parameters
----------
None

Returns
-------
str or None
    Such as 'Fd-3m', or None.

Raises
------
None
    Reading a field cannot fail.

Examples
--------
>>> import vorzi
>>> vorzi.symmetry_ladder([[0, 2, 2], [2, 0, 2], [2, 2, 0]], [[0, 0, 0]], [29])[0].symbol
'Fm-3m')doc";
    py::exec(rung_source, scope);
    py::object rung = scope["LadderRung"];
    rung.attr("__doc__") = rung_doc;
    m.attr("LadderRung") = rung;

    m.def(
        "symmetry_ladder",
        [rung](const py::object& structure, const py::object& positions, const py::object& numbers,
               const py::object& symprecs, const py::object& magmoms) {
            const std::vector<double> tolerances = read_symprecs(symprecs);
            const Structure s = read_arguments(structure, positions, numbers, magmoms);
            py::list out;
            for (const double symprec : tolerances) {
                py::object number = py::none(), symbol = py::none();
                // as classify prepares it: atoms closer than symprec are one site for the
                // search, which would then describe another crystal, and are not searched
                const crystal::Prepared p = crystal::prepare(s.cell, s.positions, s.species, s.moments, symprec);
                if (p.status != lattice::Status::ok) refuse(p.status);
                if (p.pair.i < 0) {
                    const std::optional<SymmetryDataset> d =
                        search_crystal(p.search_cell, p.search_positions, p.search_labels, symprec);
                    if (d) {
                        number = py::int_(d->number);
                        symbol = py::str(hm_symbol(d->hall));
                    }
                }
                out.append(rung(symprec, number, symbol));
            }
            return out;
        },
        py::arg("structure"), py::arg("positions") = py::none(), py::arg("numbers") = py::none(), py::kw_only(),
        py::arg("symprecs") = py::make_tuple(1e-5, 1e-4, 1e-3, 1e-2, 1e-1), py::arg("magmoms") = py::none(),
        ladder_doc);
}

}  // namespace vorzi
