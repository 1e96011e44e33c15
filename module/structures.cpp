// Structures with atoms as classify reads them, and their classification around the one
// symmetry search (the geometry is crystal/'s).
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <Eigen/Dense>

#include "../crystal/crystal.h"
#include "../kpoints/kpoints.h"
#include "../lattice/lattice.h"
#include "../plane/plane.h"
#include "bindings.h"
#include "classification.h"
#include "layers.h"
#include "record.h"
#include "structures.h"
#include "symmetry_search.h"
#include "workers.h"

namespace py = pybind11;

namespace vorzi {

// ---- Structures: what classify reads, as private copies (structures.h) -------------

namespace {

// NumPy, imported once: the structures' conversion asks for it on every structure, with
// the GIL held (which classify_many's threads wait for).
const py::module_& numpy() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::module_> store;
    return store.call_once_and_store_result([] { return py::module_::import("numpy"); }).get_stored();
}

// Numbers as labels: any integer dtype, each distinct value its own label, nothing wrapped.
// num: the numbers as given, copied.
std::vector<std::int64_t> read_numbers(const py::handle& numbers, py::ssize_t n, py::array& num) {
    const py::module_& np = numpy();
    try {
        num = np.attr("array")(numbers);  // a copy
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        throw py::type_error("numbers must be an array of integers");
    }
    if (num.ndim() != 1) throw py::value_error("numbers must have shape (n,), got " + shape_text(num));
    if (num.shape(0) != n) {
        throw py::value_error("positions and numbers differ in length: " + std::to_string(n) + " and " +
                              std::to_string(num.shape(0)));
    }
    const py::dtype dt = num.dtype();
    if (dt.kind() != 'i' && dt.kind() != 'u') throw py::type_error("numbers must be integers");
    std::vector<std::int64_t> out(static_cast<std::size_t>(n));
    if (dt.kind() == 'u' && dt.itemsize() == 8) {  // beyond int64: labels by value
        auto u = num.cast<py::array_t<std::uint64_t, py::array::forcecast>>();
        auto r = u.unchecked<1>();
        std::map<std::uint64_t, std::int64_t> label;
        for (py::ssize_t i = 0; i < n; ++i) {
            const auto it = label.emplace(r(i), static_cast<std::int64_t>(label.size())).first;
            out[static_cast<std::size_t>(i)] = it->second;
        }
    } else {
        auto v = num.cast<py::array_t<std::int64_t, py::array::forcecast>>();
        auto r = v.unchecked<1>();
        for (py::ssize_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = r(i);
    }
    return out;
}

}  // namespace

// Magnetic moments, one per atom: none (n x 0), collinear (n,) or vectors (n, 3).
Eigen::MatrixXd read_moments(const py::handle& magmoms, std::size_t count) {
    const py::ssize_t n = static_cast<py::ssize_t>(count);
    Eigen::MatrixXd moments(n, 0);
    if (!magmoms.is_none()) {
        const RealArray m = real_array(magmoms, "magmoms");  // read into moments below
        if (!((m.ndim() == 1 && m.shape(0) == n) || (m.ndim() == 2 && m.shape(0) == n && m.shape(1) == 3))) {
            throw py::value_error("magmoms must have shape (n,) or (n, 3) for n = " + std::to_string(n) +
                                  " atoms, got " + shape_text(m));
        }
        const Eigen::Index d = m.ndim() == 1 ? 1 : 3;
        moments.resize(n, d);
        const double* data = m.data();
        for (Eigen::Index i = 0; i < n * d; ++i) {
            if (!std::isfinite(data[i])) throw py::value_error("magmoms have non-finite entries");
            moments(i / d, i % d) = data[i];
        }
    }
    return moments;
}

Structure read_structure(const Matrix3& cell, const py::handle& positions, const py::handle& numbers,
                         const py::handle& magmoms) {
    Structure s;
    s.cell = cell;
    const RealArray pos = real_array(positions, "positions");  // read into s.positions below
    if (pos.ndim() != 2 || pos.shape(1) != 3) {
        throw py::value_error("positions must have shape (n, 3), got " + shape_text(pos));
    }
    const py::ssize_t n = pos.shape(0);
    {
        auto p = pos.unchecked<2>();
        s.positions.reserve(static_cast<std::size_t>(n));
        for (py::ssize_t i = 0; i < n; ++i) s.positions.emplace_back(p(i, 0), p(i, 1), p(i, 2));
    }
    s.species = read_numbers(numbers, n, s.numbers);
    if (n == 0) throw py::value_error("positions and numbers are empty");
    for (const crystal::Vec3& x : s.positions) {
        if (!x.allFinite()) throw py::value_error("positions have non-finite entries");
    }
    s.moments = read_moments(magmoms, s.positions.size());
    return s;
}

bool has(const py::handle& obj, const char* name) { return py::hasattr(obj, name); }

// NumPy's number of dimensions of an array-like, -1 where it has none (ragged, say).
int dimensions(const py::handle& obj) {
    try {
        return numpy().attr("ndim")(obj).cast<int>();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return -1;
    }
}

StructureKind structure_kind(const py::handle& obj) {
    if (py::isinstance<py::tuple>(obj) || py::isinstance<py::list>(obj)) {
        // spglib's (cell, positions, numbers[, magmoms]); a cell as three rows has rows of
        // one dimension, spglib's tuple a cell of two.
        const py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
        const std::size_t size = seq.size();
        return (size == 3 || size == 4) && dimensions(seq[0]) == 2 ? StructureKind::spglib_tuple : StructureKind::none;
    }
    if (has(obj, "get_cell") && has(obj, "get_scaled_positions") && has(obj, "get_atomic_numbers")) return StructureKind::ase;
    if (has(obj, "lattice") && has(obj, "frac_coords") && has(obj, "site_properties")) return StructureKind::pymatgen;
    return StructureKind::none;
}

// An ASE Atoms: its cell, its atoms' fractions, numbers and initial moments where set.
// Read from its per-atom arrays (Atoms.arrays), the fractions computed here, where it has
// them as ASE keeps them: get_scaled_positions is Python code, which would hold the GIL
// for most of a small structure's time in classify_many's threads. Anything else that
// looks like an Atoms is read through its methods.
Structure read_ase(const py::handle& obj) {
    const py::module_& np = numpy();
    if (py::hasattr(obj, "arrays") && py::hasattr(obj, "cell")) {
        const py::object arrays = obj.attr("arrays");
        if (py::isinstance<py::dict>(arrays)) {
            const py::dict a = arrays;
            if (a.contains("positions") && a.contains("numbers")) {
                const Matrix3 cell = read_cell(np.attr("asarray")(obj.attr("cell")));
                const RealArray r = real_array(a["positions"], "positions");
                const Eigen::Matrix3d inverse = Eigen::Matrix3d(cell).inverse();
                if (r.ndim() == 2 && r.shape(1) == 3 && inverse.allFinite()) {
                    const py::ssize_t n = r.shape(0);
                    py::array_t<double> x({n, py::ssize_t{3}});
                    const auto in = r.unchecked<2>();
                    auto out = x.mutable_unchecked<2>();
                    for (py::ssize_t i = 0; i < n; ++i) {
                        const Eigen::RowVector3d f = Eigen::RowVector3d(in(i, 0), in(i, 1), in(i, 2)) * inverse;
                        for (int j = 0; j < 3; ++j) out(i, j) = f(j);
                    }
                    const py::object magmoms =
                        a.contains("initial_magmoms") ? py::object(a["initial_magmoms"]) : py::object(py::none());
                    return read_structure(cell, x, a["numbers"], magmoms);
                }
            }
        }
    }
    py::object magmoms = py::none();
    if (has(obj, "has") && obj.attr("has")("initial_magmoms").cast<bool>()) {
        magmoms = obj.attr("get_initial_magnetic_moments")();
    }
    return read_structure(read_cell(np.attr("asarray")(obj.attr("get_cell")())), obj.attr("get_scaled_positions")(),
                          obj.attr("get_atomic_numbers")(), magmoms);
}

// The structure of an object of that kind (ASE Atoms, pymatgen Structure or IStructure,
// spglib's tuple); nothing for none.
std::optional<Structure> read_structure_object(const py::handle& obj, StructureKind kind) {
    const py::module_& np = numpy();
    switch (kind) {
        case StructureKind::none:
            return std::nullopt;
        case StructureKind::spglib_tuple: {
            const py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
            return read_structure(read_cell(seq[0]), seq[1], seq[2],
                                  seq.size() == 4 ? py::object(seq[3]) : py::object(py::none()));
        }
        case StructureKind::ase: {
            Structure s = read_ase(obj);
            if (has(obj, "pbc")) {
                py::array_t<bool, py::array::forcecast> p = np.attr("array")(obj.attr("pbc"), py::arg("dtype") = "bool");
                if (p.ndim() == 1 && p.shape(0) == 3) s.pbc = std::array<bool, 3>{p.at(0), p.at(1), p.at(2)};
            }
            return s;
        }
        case StructureKind::pymatgen: {
            py::object numbers;
            try {
                numbers = obj.attr("atomic_numbers");
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_AttributeError) && !e.matches(PyExc_ValueError)) throw;
                throw py::value_error("the structure has sites without one element each (disordered, or dummy "
                                      "species): classify needs one atomic number per site");
            }
            const py::dict props = obj.attr("site_properties");
            const py::object magmoms = props.contains("magmom") ? py::object(props["magmom"]) : py::object(py::none());
            return read_structure(read_cell(obj.attr("lattice").attr("matrix")), obj.attr("frac_coords"), numbers,
                                  magmoms);
        }
    }
    return std::nullopt;
}

std::optional<Structure> structure_object(const py::handle& obj) {
    return read_structure_object(obj, structure_kind(obj));
}

// The non-periodic axis of a structure object's own pbc where it leaves exactly one axis
// non-periodic (a slab or monolayer); nothing otherwise.
std::optional<int> own_aperiodic_axis(const Structure& s) {
    if (!s.pbc) return std::nullopt;
    const std::array<bool, 3>& own = *s.pbc;
    if (int{own[0]} + int{own[1]} + int{own[2]} != 2) return std::nullopt;
    return !own[0] ? 0 : !own[1] ? 1 : 2;
}

// ---- Classification of a crystal -----------------------------------------------------
// The geometry is crystal/'s (crystal::prepare, crystal::finish); here the search between
// them, and the record.

std::string number_text(double x) { return py::repr(py::float_(x)).cast<std::string>(); }

void prepare_crystal(const Structure& s, double symprec, CrystalSearch& w) {
    w.prepared = crystal::prepare(s.cell, s.positions, s.species, s.moments, symprec);
    if (w.prepared.status != lattice::Status::ok) refuse(w.prepared.status);
}

// With the GIL held.
void search_crystal_of(CrystalSearch& w, double symprec) {
    const crystal::Prepared& p = w.prepared;
    if (p.pair.i >= 0) {
        throw py::value_error("no symmetry search for this structure (symprec=" + number_text(symprec) + "): atoms " +
                              std::to_string(p.pair.i) + " and " + std::to_string(p.pair.j) + " are " +
                              number_text(p.pair.distance) + " apart, closer than symprec");
    }
    w.dataset = search_crystal(p.search_cell, p.search_positions, p.search_labels, symprec);
    if (!w.dataset) {
        throw py::value_error("the symmetry search found no space group for this structure (symprec=" +
                              number_text(symprec) + ")");
    }
    w.dataset->rotations = standard_rotations(w.dataset->number, w.dataset->hall);
}

Classification finish_crystal(const Structure& s, const CrystalSearch& w, double tol, double symprec,
                              Convention convention, bool time_reversal) {
    const crystal::Outcome o = crystal::finish(s.cell, s.species, s.moments, w.prepared, *w.dataset);
    if (!o.error.empty()) throw py::value_error(o.error);
    if (o.status != lattice::Status::ok) refuse(o.status);
    if (convention != Convention::sc) return convention_record(convention, time_reversal, s, w, o, tol, symprec);
    Classification c = record(o.result, s.cell, o.primitive, o.to_cell, tol);
    c.spacegroup = o.number;
    c.symprec = symprec;
    c.strain = o.strain;
    return c;
}

Classification classify_crystal(const Structure& s, double tol, double symprec, Convention convention,
                                bool time_reversal) {
    CrystalSearch w;
    prepare_crystal(s, symprec, w);
    search_crystal_of(w, symprec);
    return finish_crystal(s, w, tol, symprec, convention, time_reversal);
}

// A structure periodic in two of its rows: the plane classification of its atoms, with
// species split by moment as in three dimensions.
Classification classify_structure_plane(const Structure& s, int axis, double tol, double symprec) {
    const py::ssize_t n = static_cast<py::ssize_t>(s.positions.size());
    py::array_t<double> positions({n, py::ssize_t{3}});
    auto p = positions.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < n; ++i) {
        for (int j = 0; j < 3; ++j) p(i, j) = s.positions[static_cast<std::size_t>(i)](j);
    }
    const std::vector<int> labels = crystal::split_by_moment(s.species, s.moments, crystal::moment_tol);
    return classify_plane(s.cell, axis, positions, py::cast(labels), tol, symprec);
}

// ---- What primitive() shares with classify (structure.h) ------------------------------

double symprec_argument(const py::object& symprec) {
    if (symprec.is_none()) return default_symprec;
    double v;
    try {
        v = symprec.cast<double>();
    } catch (py::cast_error&) {
        throw py::type_error("symprec must be a number or None");
    }
    check_symprec(v);
    return v;
}

std::optional<Structure> structure_argument(const py::object& cell, const py::object& positions,
                                            const py::object& numbers, const py::object& magmoms, Matrix3* bare) {
    // A structure object carries its own atoms (and moments, which magmoms replaces); an
    // array is a cell: no attribute lookups on the common path.
    const bool array = py::detail::npy_api::get().PyArray_Check_(cell.ptr());
    if (std::optional<Structure> s = array ? std::nullopt : structure_object(cell)) {
        if (!positions.is_none() || !numbers.is_none()) {
            throw py::value_error("positions and numbers come from the structure object: give neither");
        }
        if (!magmoms.is_none()) s->moments = read_moments(magmoms, s->positions.size());
        return s;
    }
    const Matrix3 c = read_cell(cell);
    if (positions.is_none() != numbers.is_none()) throw py::value_error("positions and numbers must be given together");
    if (positions.is_none() && !magmoms.is_none()) throw py::value_error("magmoms need positions and numbers");
    if (positions.is_none()) {
        if (bare != nullptr) *bare = c;
        return std::nullopt;
    }
    return read_structure(c, positions, numbers, magmoms);
}

}  // namespace vorzi
