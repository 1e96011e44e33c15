// Structures with atoms as classify reads them (arrays, or an ASE Atoms, a pymatgen
// Structure or spglib's tuple), the cell the symmetry search sees, and a structure's
// classification: shared by classify, symmetry_ladder (module/ladder.cpp) and primitive
// (module/primitive.cpp), so that all read and search a structure the same way. Defined
// in module/classify.cpp; call with the GIL held.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Eigen/Core>

#include "../crystal/crystal.h"
#include "classification.h"
#include "conventions.h"
#include "symmetry_search.h"

namespace vorzi {

// classify's defaults: the relative tolerance of a bare lattice's metric, and the search's
// distance tolerance with atoms.
constexpr double default_tol = 1e-4;
constexpr double default_symprec = 1e-5;

// Arrays of real numbers from the caller (module/classify.cpp says which inputs count):
// float, signed and unsigned integer arrays, object arrays of real numbers; anything else
// is a TypeError naming the argument.
using RealArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;
RealArray real_array(const pybind11::handle& obj, const char* name);

// A cell (3, 3) of real numbers, rows the lattice vectors (ValueError for another shape).
Matrix3 read_cell(const pybind11::handle& obj);

// A structure as classify reads it, copied out of the caller's objects before any other
// call into Python (a second thread may change them meanwhile).
struct Structure {
    Matrix3 cell;
    std::vector<crystal::Vec3> positions;  // fractions of cell's rows
    std::vector<std::int64_t> species;     // distinct numbers, distinct labels
    pybind11::array numbers;               // the numbers as given (a copy, their own dtype)
    Eigen::MatrixXd moments;               // n x 0 (none), n x 1 (collinear) or n x 3
    // Which axes are periodic, where a structure object says so (ASE's pbc): exactly one
    // non-periodic axis makes it a slab or monolayer, unless classify's pbc says otherwise.
    std::optional<std::array<bool, 3>> pbc;
};

// Magnetic moments, one per atom of count: none (n x 0) for None, collinear (n,) or
// vectors (n, 3); ValueError for another shape or non-finite moments.
Eigen::MatrixXd read_moments(const pybind11::handle& magmoms, std::size_t count);

// The structure of a cell, fractional positions (n, 3), numbers (n,) and magmoms (None,
// (n,) or (n, 3)); ValueError or TypeError naming what is wrong.
Structure read_structure(const Matrix3& cell, const pybind11::handle& positions, const pybind11::handle& numbers,
                         const pybind11::handle& magmoms);

// A structure object (ASE Atoms, pymatgen Structure or IStructure, spglib's tuple), known
// by its attributes without importing its library; nothing for anything else.
std::optional<Structure> structure_object(const pybind11::handle& obj);

// The structure of classify's arguments, read by classify's rules: a structure object
// (ASE Atoms, pymatgen Structure, spglib's tuple) with positions and numbers None, or a
// cell with positions and numbers; magmoms replace the object's moments. Nothing for a
// bare cell (positions and numbers None), which goes to *bare where given. ValueError
// and TypeError as classify raises them.
std::optional<Structure> structure_argument(const pybind11::object& cell, const pybind11::object& positions,
                                            const pybind11::object& numbers, const pybind11::object& magmoms,
                                            Matrix3* bare = nullptr);

// classify's symprec argument: a finite positive number, or None for the default.
double symprec_argument(const pybind11::object& symprec);

// ---- structures.cpp: structure objects ----------------------------------------------
// The kinds of structure object classify takes in place of a cell, known by their
// attributes without importing their libraries.
enum class StructureKind { none, spglib_tuple, ase, pymatgen };

StructureKind structure_kind(const pybind11::handle& obj);
// The structure of an object of that kind; nothing for none.
std::optional<Structure> read_structure_object(const pybind11::handle& obj, StructureKind kind);
// An attribute of obj, or nothing where obj has none (AttributeError); any other error of
// the lookup (the caller's own KeyboardInterrupt, say) propagates.
std::optional<pybind11::object> attribute(const pybind11::handle& obj, const char* name);
// An exact NumPy array of the given type number and shape, aligned, C-contiguous and in
// native byte order: read as it lies, with no call into the object.
bool plain_array(const pybind11::handle& obj, int type_num, std::initializer_list<pybind11::ssize_t> shape);
// NumPy's number of dimensions of an array-like, -1 where it has none (ragged, say).
int dimensions(const pybind11::handle& obj);
// The non-periodic axis of a structure object's own pbc where it leaves exactly one axis
// non-periodic (a slab or monolayer); nothing otherwise.
std::optional<int> own_aperiodic_axis(const Structure& s);

// ---- structures.cpp: a structure's classification ------------------------------------
// A crystal's classification in three steps, so that classify_many can run the first and
// the last without the GIL: the cell the search sees and its fold (prepare_crystal, plain
// C++; a ValueError for a cell that cannot be reduced), the search and the rotations of
// its standard setting (search_crystal_of, with the GIL), the lattice of the crystal's
// point group and the record (finish_crystal, plain C++). classify_crystal runs the three
// in turn.
struct CrystalSearch {
    crystal::Prepared prepared;
    std::optional<SymmetryDataset> dataset;  // what the search found on prepared.search_cell
};
void prepare_crystal(const Structure& s, double symprec, CrystalSearch& w);
void search_crystal_of(CrystalSearch& w, double symprec);
// convention: the record in the default convention or, from the same search, another one.
Classification finish_crystal(const Structure& s, const CrystalSearch& w, double tol, double symprec,
                              Convention convention = Convention::sc, bool time_reversal = true);
Classification classify_crystal(const Structure& s, double tol, double symprec,
                                Convention convention = Convention::sc, bool time_reversal = true);
// A structure periodic in two of its rows: the plane classification of its atoms.
Classification classify_structure_plane(const Structure& s, int axis, double tol, double symprec);
// Python's repr of a float, for messages.
std::string number_text(double x);

// ---- classify.cpp ----------------------------------------------------------------------
// The Python object of a new record (the Classification type's own instance).
PyObject* owner_of(std::unique_ptr<Classification> c);

}  // namespace vorzi
