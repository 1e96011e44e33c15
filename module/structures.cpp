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
#include "arguments.h"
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
// num: the numbers as given, copied (NumPy's own copy, in C: np.array(numbers)).
std::vector<std::int64_t> read_numbers(const py::handle& numbers, py::ssize_t n, py::array& num) {
    const auto& api = py::detail::npy_api::get();
    constexpr int ensure_copy = 0x0020;  // NPY_ARRAY_ENSURECOPY
    PyObject* copy = api.PyArray_FromAny_(numbers.ptr(), nullptr, 0, 0,
                                          ensure_copy | py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_, nullptr);
    if (copy == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError)) {
            throw py::error_already_set();  // any other error as it is
        }
        conversion_error("numbers must be an array of integers");
    }
    num = py::reinterpret_steal<py::array>(copy);
    if (num.ndim() != 1) throw py::value_error("numbers must have shape (n,), got " + shape_text(num));
    if (num.shape(0) != n) {
        throw py::value_error("positions and numbers differ in length: " + std::to_string(n) + " and " +
                              std::to_string(num.shape(0)));
    }
    const py::detail::PyArrayDescr_Proxy* d =
        py::detail::array_descriptor_proxy(py::detail::array_proxy(num.ptr())->descr);
    const char kind = d->kind;
    if (kind != 'i' && kind != 'u') throw py::type_error("numbers must be integers");
    std::vector<std::int64_t> out(static_cast<std::size_t>(n));
    if (kind == 'u' && num.itemsize() == 8) {  // beyond int64: labels by value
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

// The atoms of a structure beyond its positions (fractions, read already): the numbers and
// the moments, checked in the order classify reports them.
Structure read_atoms(const Matrix3& cell, std::vector<crystal::Vec3> positions, const py::handle& numbers,
                     const py::handle& magmoms) {
    Structure s;
    s.cell = cell;
    s.positions = std::move(positions);
    const py::ssize_t n = static_cast<py::ssize_t>(s.positions.size());
    s.species = read_numbers(numbers, n, s.numbers);
    if (n == 0) throw py::value_error("positions and numbers are empty");
    for (const crystal::Vec3& x : s.positions) {
        if (!x.allFinite()) throw py::value_error("positions have non-finite entries");
    }
    s.moments = read_moments(magmoms, s.positions.size());
    return s;
}

// An (n, 3) array of positions, its rows carried by `by` (the identity: as they are).
std::vector<crystal::Vec3> position_rows(const RealArray& pos, const Eigen::Matrix3d* by = nullptr) {
    if (pos.ndim() != 2 || pos.shape(1) != 3) {
        throw py::value_error("positions must have shape (n, 3), got " + shape_text(pos));
    }
    const py::ssize_t n = pos.shape(0);
    const auto p = pos.unchecked<2>();
    std::vector<crystal::Vec3> out;
    out.reserve(static_cast<std::size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i) {
        if (by == nullptr) {
            out.emplace_back(p(i, 0), p(i, 1), p(i, 2));
        } else {
            const Eigen::RowVector3d f = Eigen::RowVector3d(p(i, 0), p(i, 1), p(i, 2)) * *by;
            out.emplace_back(f(0), f(1), f(2));
        }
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
    return read_atoms(cell, position_rows(real_array(positions, "positions")), numbers, magmoms);
}

// A name as a Python str, made once: the lookups of every structure's attributes and
// entries hash it once. Called with the GIL held.
PyObject* interned(const char* name) {
    static std::map<std::string, PyObject*> made;  // read and written with the GIL held
    const auto it = made.find(name);
    if (it != made.end()) return it->second;
    PyObject* s = PyUnicode_InternFromString(name);
    if (s == nullptr) throw py::error_already_set();
    return made.emplace(name, s).first->second;  // kept for the process's life
}

std::optional<py::object> attribute(const py::handle& obj, const char* name) {
    PyObject* v = PyObject_GetAttr(obj.ptr(), interned(name));
    if (v != nullptr) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return std::nullopt;
}

bool plain_array(const py::handle& obj, int type_num, std::initializer_list<py::ssize_t> shape) {
    if (Py_TYPE(obj.ptr()) != py::detail::npy_api::get().PyArray_Type_) return false;
    const py::detail::PyArray_Proxy* a = py::detail::array_proxy(obj.ptr());
    if (a->nd != static_cast<int>(shape.size())) return false;
    int k = 0;
    for (py::ssize_t n : shape) {
        if (a->dimensions[k++] != n) return false;
    }
    constexpr int layout = py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    const py::detail::PyArrayDescr_Proxy* d = py::detail::array_descriptor_proxy(a->descr);
#if PY_LITTLE_ENDIAN
    constexpr char native = '<';
#else
    constexpr char native = '>';
#endif
    return (a->flags & layout) == layout && d->type_num == type_num && (d->byteorder == '=' || d->byteorder == native ||
                                                                         d->byteorder == '|');
}

namespace {

bool has(const py::handle& obj, const char* name) { return attribute(obj, name).has_value(); }

// An entry of a dict by its str key, or nothing; an error of the key's comparison propagates.
std::optional<py::object> entry(const py::dict& d, const char* key) {
    PyObject* v = PyDict_GetItemWithError(d.ptr(), interned(key));  // borrowed
    if (v != nullptr) return py::reinterpret_borrow<py::object>(v);
    if (PyErr_Occurred()) throw py::error_already_set();
    return std::nullopt;
}


}  // namespace

// NumPy's number of dimensions of an array-like, -1 where it has none (ragged, say).
int dimensions(const py::handle& obj) {
    if (py::detail::npy_api::get().PyArray_Check_(obj.ptr())) return py::detail::array_proxy(obj.ptr())->nd;
    try {
        return numpy().attr("ndim")(obj).cast<int>();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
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

namespace {

// An ASE cell (its Cell object, or an array): a Cell's own array as it lies, anything else
// through NumPy's conversion.
Matrix3 read_ase_cell(const py::handle& cell) {
    if (!plain_array(cell, py::detail::npy_api::NPY_DOUBLE_, {3, 3})) {
        if (const std::optional<py::object> own = attribute(cell, "array")) {
            if (plain_array(*own, py::detail::npy_api::NPY_DOUBLE_, {3, 3})) return read_cell(*own);
        }
    }
    return read_cell(cell);
}

// An ASE Atoms: its cell, its atoms' fractions, numbers and initial moments where set.
// Read from its per-atom arrays (Atoms.arrays), the fractions computed here, where it has
// them as ASE keeps them: get_scaled_positions is Python code, which would hold the GIL
// for most of a small structure's time in classify_many's threads. Anything else that
// looks like an Atoms is read through its methods.
Structure read_ase(const py::handle& obj) {
    if (const std::optional<py::object> arrays = attribute(obj, "arrays"); arrays && PyDict_Check(arrays->ptr())) {
        const py::dict a = py::reinterpret_borrow<py::dict>(*arrays);
        const std::optional<py::object> positions = entry(a, "positions");
        const std::optional<py::object> numbers = entry(a, "numbers");
        const std::optional<py::object> cell = positions && numbers ? attribute(obj, "cell") : std::nullopt;
        if (cell) {
            const Matrix3 c = read_ase_cell(*cell);
            const RealArray r = real_array(*positions, "positions");
            const Eigen::Matrix3d inverse = Eigen::Matrix3d(c).inverse();
            if (r.ndim() == 2 && r.shape(1) == 3 && inverse.allFinite()) {
                const std::optional<py::object> magmoms = entry(a, "initial_magmoms");
                return read_atoms(c, position_rows(r, &inverse), *numbers, magmoms ? *magmoms : py::none());
            }
        }
    }
    py::object magmoms = py::none();
    if (has(obj, "has") && truth_argument(obj.attr("has")("initial_magmoms"), "Atoms.has must give a bool")) {
        magmoms = obj.attr("get_initial_magnetic_moments")();
    }
    return read_structure(read_cell(obj.attr("get_cell")()), obj.attr("get_scaled_positions")(),
                          obj.attr("get_atomic_numbers")(), magmoms);
}

// An ASE Atoms' pbc: which axes are periodic, where it gives three flags.
std::optional<std::array<bool, 3>> read_ase_pbc(const py::handle& obj) {
    const std::optional<py::object> own = attribute(obj, "pbc");
    if (!own) return std::nullopt;
    if (plain_array(*own, py::detail::npy_api::NPY_BOOL_, {3})) {
        const auto* p = reinterpret_cast<const unsigned char*>(py::detail::array_proxy(own->ptr())->data);
        return std::array<bool, 3>{p[0] != 0, p[1] != 0, p[2] != 0};
    }
    py::array_t<bool, py::array::forcecast> p = numpy().attr("array")(*own, py::arg("dtype") = "bool");
    if (p.ndim() == 1 && p.shape(0) == 3) return std::array<bool, 3>{p.at(0), p.at(1), p.at(2)};
    return std::nullopt;
}

}  // namespace

// The structure of an object of that kind (ASE Atoms, pymatgen Structure or IStructure,
// spglib's tuple); nothing for none.
std::optional<Structure> read_structure_object(const py::handle& obj, StructureKind kind) {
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
            s.pbc = read_ase_pbc(obj);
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

// The atoms of a structure as a record keeps them.
std::shared_ptr<const ClassifiedAtoms> classified_atoms(const Structure& s) {
    auto a = std::make_shared<ClassifiedAtoms>();
    a->positions.reserve(s.positions.size());
    for (const crystal::Vec3& x : s.positions) a->positions.push_back({x(0), x(1), x(2)});
    a->numbers = s.species;
    a->moments = s.moments;
    return a;
}

Classification finish_crystal(const Structure& s, const CrystalSearch& w, double tol, double symprec,
                              Convention convention, bool time_reversal) {
    const crystal::Outcome o = crystal::finish(s.cell, s.species, s.moments, w.prepared, *w.dataset);
    if (!o.error.empty()) throw py::value_error(o.error);
    if (o.status != lattice::Status::ok) refuse(o.status);
    if (convention != Convention::sc) {
        Classification c = convention_record(convention, time_reversal, s, w, o, tol, symprec);
        c.atoms = classified_atoms(s);
        return c;
    }
    Classification c = record(o.result, s.cell, o.primitive, o.to_cell, tol);
    c.spacegroup = o.number;
    c.symprec = symprec;
    c.strain = o.strain;
    c.atoms = classified_atoms(s);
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
    Classification c = classify_plane(s.cell, axis, positions, py::cast(labels), tol, symprec);
    c.atoms = classified_atoms(s);
    return c;
}

// ---- What primitive() shares with classify (structure.h) ------------------------------

double symprec_argument(const py::object& symprec) {
    if (symprec.is_none()) return default_symprec;
    py::detail::make_caster<Guarded<double>> v;  // a float's conversion, the caller's own errors kept
    if (!v.load(symprec, true)) throw py::type_error("symprec must be a number or None");
    const double value = py::detail::cast_op<Guarded<double>&>(v).value;
    check_symprec(value);
    return value;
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
