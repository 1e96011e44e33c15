// A Classification's repr, equality and pickled state: the state is a dict of every field
// by its attribute's name, read back only through the checks of from_state, so that a
// loaded record is one that classify gives.
#include "record.h"

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "../kpoints/kpoints.h"
#include "../lattice/lattice.h"
#include "../plane/plane.h"
#include "bindings.h"
#include "layers.h"
#include "arguments.h"
#include "structures.h"
#include "conventions.h"

namespace py = pybind11;

namespace vorzi {

std::string repr(const Classification& c) {
    std::ostringstream s;
    s.precision(10);
    s << "Classification(variant='" << c.variant << "', code=" << c.code << ", bravais='" << c.bravais
      << "', parameters={";
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
        s << (i ? ", " : "") << "'" << c.parameters[i].first << "': " << c.parameters[i].second;
    }
    s << "}";
    if (c.convention != "sc") s << ", convention='" << c.convention << "'";
    if (!c.time_reversal) s << ", time_reversal=False";
    if (c.spacegroup) s << ", spacegroup=" << *c.spacegroup;
    if (c.layergroup) s << ", layergroup=" << *c.layergroup;
    if (!(c.pbc[0] && c.pbc[1] && c.pbc[2])) {
        s << ", pbc=(" << (c.pbc[0] ? "True" : "False") << ", " << (c.pbc[1] ? "True" : "False") << ", "
          << (c.pbc[2] ? "True" : "False") << ")";
    }
    s << ")";
    return s.str();
}

bool same(const Classification& x, const Classification& y) {
    return x.code == y.code && x.variant == y.variant && x.bravais == y.bravais && x.parameters == y.parameters &&
           x.row == y.row && x.cell == y.cell && x.primitive == y.primitive && x.rotation == y.rotation &&
           x.transformation == y.transformation && x.points.rows() == y.points.rows() && x.points == y.points &&
           x.labels == y.labels && x.spacegroup == y.spacegroup && x.tol == y.tol && x.symprec == y.symprec &&
           x.pbc == y.pbc && x.layergroup == y.layergroup && x.strain == y.strain && x.convention == y.convention &&
           x.time_reversal == y.time_reversal && x.path == y.path;
}

// ---------------------------------------------------------------------------------------
// The pickled state is classify's arguments, {"version": 5, "classify": {"cell": ...,
// "tol": ..., ...}}: the keyword arguments (cell and the atoms among them) that give the
// record, and nothing else. Loading classifies them again, so that a loaded record is
// always one that classify gives for its inputs; any other state raises ValueError. An
// argument classify gains is one more key. States of version 4 and before held every
// field instead: those of bare lattices load where classify gives them again, field for
// field; those with atoms held no atoms and are refused.

namespace {

constexpr long long state_version = 5;

[[noreturn]] void bad_state(const std::string& what) { throw py::value_error("Classification state: " + what); }

py::object float_array_of(const double* data, py::ssize_t rows, py::ssize_t columns) {
    py::array_t<double> a = columns > 0 ? py::array_t<double>({rows, columns}) : py::array_t<double>(rows);
    if (rows * std::max<py::ssize_t>(columns, 1) > 0) {
        std::memcpy(a.mutable_data(), data, sizeof(double) * static_cast<std::size_t>(rows * std::max<py::ssize_t>(columns, 1)));
    }
    return std::move(a);
}

}  // namespace

// A refusal of the libraries (std::invalid_argument) is a ValueError too; a Python error
// keeps its cause.
[[noreturn]] void restate_error(const char* prefix) {
    try {
        throw;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        const std::string text = prefix + py::str(e.value()).cast<std::string>();
        py::raise_from(e, PyExc_ValueError, text.c_str());
        throw py::error_already_set();
    } catch (const py::builtin_exception& e) {  // value_error, type_error: ours, with no cause
        throw py::value_error(prefix + std::string(e.what()));
    } catch (const std::invalid_argument& e) {  // the libraries' refusals, a ValueError elsewhere
        throw py::value_error(prefix + std::string(e.what()));
    }
}

ClassifyInputs inputs_of(const Classification& c) {
    return ClassifyInputs{c.cell, c.tol, c.symprec, c.pbc, c.atoms, c.convention, c.time_reversal};
}

py::dict inputs_state(const ClassifyInputs& in) {
    py::dict d;
    // the cell as nested tuples of floats: small and quick to pickle, exact
    d["cell"] = py::make_tuple(py::make_tuple(in.cell(0, 0), in.cell(0, 1), in.cell(0, 2)),
                               py::make_tuple(in.cell(1, 0), in.cell(1, 1), in.cell(1, 2)),
                               py::make_tuple(in.cell(2, 0), in.cell(2, 1), in.cell(2, 2)));
    d["tol"] = in.tol;
    if (in.symprec) d["symprec"] = *in.symprec;
    if (!(in.pbc[0] && in.pbc[1] && in.pbc[2])) d["pbc"] = py::make_tuple(in.pbc[0], in.pbc[1], in.pbc[2]);
    if (in.atoms) {
        const ClassifiedAtoms& a = *in.atoms;
        const auto n = static_cast<py::ssize_t>(a.positions.size());
        d["positions"] = float_array_of(a.positions.empty() ? nullptr : a.positions[0].data(), n, 3);
        py::array_t<std::int64_t> numbers(n);
        if (n > 0) std::memcpy(numbers.mutable_data(), a.numbers.data(), sizeof(std::int64_t) * a.numbers.size());
        d["numbers"] = numbers;
        if (a.moments.cols() > 0) {
            const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> m = a.moments;
            d["magmoms"] = float_array_of(m.data(), n, a.moments.cols() == 1 ? 0 : 3);
        }
    }
    if (in.convention != "sc") d["convention"] = in.convention;
    if (!in.time_reversal) d["time_reversal"] = false;
    return d;
}

Classification classify_state(const py::handle& given) {
    if (!PyDict_Check(given.ptr())) bad_state("the arguments of classify must be a dict");
    static const char* const names[] = {"cell", "positions", "numbers", "tol", "symprec", "pbc", "magmoms", "convention",
                                        "time_reversal"};
    constexpr std::size_t count = sizeof(names) / sizeof(names[0]);
    py::object value[count];
    for (std::size_t i = 0; i < count; ++i) value[i] = py::none();
    bool tol_given = false;
    for (const auto& item : py::reinterpret_borrow<py::dict>(given)) {
        if (!PyUnicode_Check(item.first.ptr())) bad_state("the arguments of classify must be named by str");
        const std::string key = item.first.cast<std::string>();
        std::size_t i = 0;
        while (i < count && key != names[i]) ++i;
        if (i == count) bad_state("classify has no argument '" + key + "'");
        value[i] = py::reinterpret_borrow<py::object>(item.second);
        tol_given = tol_given || i == 3;
    }
    if (value[0].is_none()) bad_state("no cell");
    try {
        double tol = default_tol;
        if (tol_given) {
            py::detail::make_caster<Guarded<double>> t;  // classify's reading of tol
            if (!t.load(value[3], true)) throw py::type_error("tol must be a number");
            tol = py::detail::cast_op<Guarded<double>&>(t).value;
        }
        bool time_reversal = true;
        if (!value[8].is_none()) {
            if (!PyBool_Check(value[8].ptr())) throw py::type_error("time_reversal must be True or False");
            time_reversal = value[8].ptr() == Py_True;
        }
        const py::object convention = value[7].is_none() ? py::object(py::str("sc")) : value[7];
        return classify_arguments(value[0], value[1], value[2], tol, value[4], value[5], value[6], convention,
                                  time_reversal);
    } catch (...) {
        restate_error("Classification state: ");
    }
}

py::dict state(const Classification& c) {
    py::dict d;
    d["version"] = state_version;
    d["classify"] = inputs_state(inputs_of(c));
    return d;
}

namespace {

// The fields of a tuple state, as earlier versions pickled it: the first 14, 16 or all 17.
constexpr const char* tuple_state_fields[17] = {"code", "variant", "bravais", "parameters", "row", "cell", "primitive",
                                                "rotation", "transformation", "points", "labels", "spacegroup", "tol",
                                                "symprec", "pbc", "layergroup", "strain"};

// Bounds of a state's consistency. transformation_bound keeps the exact integer
// determinant in range. cell == transformation @ primitive within state_rtol of the
// magnitude of the product's terms; rotation orthogonal within state_rtol;
// primitive == standard @ rotation.T within setting_slack * tol + state_rtol of the
// primitive's largest entry (a cell may miss the standard metric by a strain of tol).
constexpr std::int64_t transformation_bound = std::int64_t{1} << 40;
constexpr double state_rtol = 1e-9;
constexpr double setting_slack = 4.0;

// Checks a pickled state field by field: each read takes the field by name and checks its
// type, shape and range (TypeError, ValueError, naming the field); done() refuses fields
// missing or left over.
class StateReader {
  public:
    explicit StateReader(const py::handle& state) {
        if (PyDict_Check(state.ptr())) {
            fields_ = py::reinterpret_steal<py::dict>(PyDict_Copy(state.ptr()));  // a copy: reads remove fields
            if (!fields_) throw py::error_already_set();
        } else if (PyTuple_Check(state.ptr()) && (PyTuple_GET_SIZE(state.ptr()) == 14 ||
                                                  PyTuple_GET_SIZE(state.ptr()) == 16 || PyTuple_GET_SIZE(state.ptr()) == 17)) {
            const py::tuple t = py::reinterpret_borrow<py::tuple>(state);
            for (std::size_t i = 0; i < t.size(); ++i) fields_[tuple_state_fields[i]] = t[i];
            if (t.size() == 14) {  // a three-dimensional classification
                fields_["pbc"] = py::make_tuple(true, true, true);
                fields_["layergroup"] = py::none();
            }
            if (t.size() < 17) fields_["strain"] = py::none();
        } else {
            throw py::type_error("Classification state must be a dict, not " + type_name(state));
        }
    }

    [[noreturn]] static void bad(const std::string& field, const std::string& what) {
        throw py::value_error("Classification state: " + field + " " + what);
    }
    [[noreturn]] static void wrong_type(const std::string& field, const std::string& what, const py::handle& got) {
        throw py::type_error("Classification state: " + field + " must be " + what + ", not " + type_name(got));
    }

    py::object take(const char* name) {
        PyObject* v = PyDict_GetItemString(fields_.ptr(), name);  // borrowed
        if (v == nullptr) throw py::value_error(std::string("Classification state: no field ") + name);
        py::object value = py::reinterpret_borrow<py::object>(v);
        PyDict_DelItemString(fields_.ptr(), name);
        return value;
    }

    long long integer(const char* name, long long lo, long long hi) { return integer_of(take(name), name, lo, hi); }

    double real(const char* name) {
        const py::object v = take(name);
        if (!(PyFloat_Check(v.ptr()) || (PyLong_Check(v.ptr()) && !PyBool_Check(v.ptr())))) {
            wrong_type(name, "a float", v);
        }
        const double x = PyFloat_AsDouble(v.ptr());
        if (x == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        if (!std::isfinite(x)) bad(name, "must be finite");
        return x;
    }

    std::optional<double> optional_real(const char* name) {
        if (is_none(name)) return std::nullopt;
        return real(name);
    }

    std::optional<int> optional_integer(const char* name, int lo, int hi) {
        if (is_none(name)) return std::nullopt;
        return static_cast<int>(integer(name, lo, hi));
    }

    std::string text(const char* name) { return text_of(take(name), name); }

    bool has(const char* name) const { return PyDict_GetItemString(fields_.ptr(), name) != nullptr; }

    bool boolean(const char* name) {
        const py::object v = take(name);
        if (!PyBool_Check(v.ptr())) wrong_type(name, "a bool", v);
        return v.ptr() == Py_True;
    }

    std::vector<std::vector<std::string>> segments(const char* name) {
        const py::object v = take(name);
        if (!PyList_Check(v.ptr())) wrong_type(name, "a list of lists of str", v);
        std::vector<std::vector<std::string>> out;
        for (const py::handle& segment : py::reinterpret_borrow<py::list>(v)) {
            if (!PyList_Check(segment.ptr())) wrong_type(name, "a list of lists of str", segment);
            out.emplace_back();
            for (const py::handle& label : py::reinterpret_borrow<py::list>(segment)) out.back().push_back(text_of(label, name));
        }
        return out;
    }

    std::array<bool, 3> flags(const char* name) {
        const py::object v = take(name);
        if (!PyTuple_Check(v.ptr()) || PyTuple_GET_SIZE(v.ptr()) != 3) wrong_type(name, "a tuple of 3 bools", v);
        std::array<bool, 3> out{};
        for (std::size_t i = 0; i < 3; ++i) {
            PyObject* x = PyTuple_GET_ITEM(v.ptr(), static_cast<py::ssize_t>(i));
            if (!PyBool_Check(x)) wrong_type(name, "a tuple of 3 bools", x);
            out[i] = x == Py_True;
        }
        return out;
    }

    std::vector<std::string> texts(const char* name) {
        const py::object v = take(name);
        if (!PyList_Check(v.ptr())) wrong_type(name, "a list of str", v);
        std::vector<std::string> out;
        for (const py::handle& item : py::reinterpret_borrow<py::list>(v)) out.push_back(text_of(item, name));
        return out;
    }

    std::vector<std::pair<std::string, double>> parameters(const char* name) {
        const py::object v = take(name);
        if (!PyList_Check(v.ptr())) wrong_type(name, "a list of (name, value) pairs", v);
        std::vector<std::pair<std::string, double>> out;
        for (const py::handle& item : py::reinterpret_borrow<py::list>(v)) {
            if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) {
                wrong_type(name, "a list of (name, value) pairs", item);
            }
            const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
            const py::handle value = pair[1];
            if (!PyFloat_Check(value.ptr())) wrong_type(name, "a list of (str, float) pairs", value);
            out.emplace_back(text_of(pair[0], name), PyFloat_AS_DOUBLE(value.ptr()));
        }
        return out;
    }

    std::array<float, 6> row(const char* name) {
        const py::object v = take(name);
        if (!PyTuple_Check(v.ptr()) && !PyList_Check(v.ptr())) wrong_type(name, "a tuple of 6 floats", v);
        const py::sequence s = py::reinterpret_borrow<py::sequence>(v);
        if (s.size() != 6) bad(name, "must hold 6 numbers");
        std::array<float, 6> out{};
        for (std::size_t i = 0; i < 6; ++i) {
            const py::object x = s[i];
            if (!PyFloat_Check(x.ptr())) wrong_type(name, "a tuple of 6 floats", x);
            const double d = PyFloat_AS_DOUBLE(x.ptr());
            out[i] = static_cast<float>(d);  // finite below: the cast of a finite double is defined
            if (!std::isfinite(d) || static_cast<double>(out[i]) != d) bad(name, "must hold finite float32 values");
        }
        return out;
    }

    Matrix3 matrix(const char* name) {
        const RealArray a = real_array(take(name), (std::string("Classification state: ") + name).c_str());
        if (a.ndim() != 2 || a.shape(0) != 3 || a.shape(1) != 3) bad(name, "must have shape (3, 3), got " + shape_text(a));
        auto r = a.unchecked<2>();
        Matrix3 m;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m(i, j) = r(i, j);
        }
        if (!m.allFinite()) bad(name, "has non-finite entries");
        return m;
    }

    Points points(const char* name, py::ssize_t rows) {
        const RealArray a = real_array(take(name), (std::string("Classification state: ") + name).c_str());
        if (a.ndim() != 2 || a.shape(0) != rows || a.shape(1) != 3) {
            bad(name, "must have shape (" + std::to_string(rows) + ", 3) for this variant, got " + shape_text(a));
        }
        auto r = a.unchecked<2>();
        Points p(static_cast<Eigen::Index>(rows), 3);
        for (py::ssize_t i = 0; i < rows; ++i) {
            for (py::ssize_t j = 0; j < 3; ++j) p(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = r(i, j);
        }
        if (!p.allFinite()) bad(name, "has non-finite entries");
        return p;
    }

    IntMatrix3 integer_matrix(const char* name, std::int64_t bound) {
        const py::object v = take(name);
        if (!py::isinstance<py::array>(v)) wrong_type(name, "an integer array", v);
        const py::array a = py::reinterpret_borrow<py::array>(v);
        const char kind = a.dtype().kind();
        if (!((kind == 'i' && a.itemsize() <= 8) || (kind == 'u' && a.itemsize() < 8))) {
            throw py::type_error(std::string("Classification state: ") + name + " must be an integer array, not " +
                                 py::str(a.dtype()).cast<std::string>());
        }
        if (a.ndim() != 2 || a.shape(0) != 3 || a.shape(1) != 3) bad(name, "must have shape (3, 3), got " + shape_text(a));
        const py::array t = from_any(a, py::dtype::of<std::int64_t>().release().ptr(),
                                     py::array::c_style | py::array::forcecast, name);
        auto r = t.unchecked<std::int64_t, 2>();
        IntMatrix3 m;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (r(i, j) < -bound || r(i, j) > bound) bad(name, "has entries beyond " + std::to_string(bound));
                m(i, j) = r(i, j);
            }
        }
        return m;
    }

    // A check of the arguments of classify() applied to a field: its ValueError names the state.
    template <class Check>
    static void check(const char* name, Check check) {
        try {
            check();
        } catch (const py::value_error& e) {
            bad(name, std::string("is out of range: ") + e.what());
        }
    }

    void done() {
        if (PyDict_GET_SIZE(fields_.ptr()) != 0) {
            throw py::value_error("Classification state: unknown fields " +
                                  py::repr(py::list(fields_.attr("keys")())).cast<std::string>());
        }
    }

  private:
    static std::string type_name(const py::handle& v) { return Py_TYPE(v.ptr())->tp_name; }

    bool is_none(const char* name) {
        PyObject* v = PyDict_GetItemString(fields_.ptr(), name);
        if (v != Py_None) return false;
        PyDict_DelItemString(fields_.ptr(), name);
        return true;
    }

    static long long integer_of(const py::handle& v, const char* name, long long lo, long long hi) {
        if (!PyLong_Check(v.ptr()) || PyBool_Check(v.ptr())) wrong_type(name, "an int", v);
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
        if (x == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow != 0 || x < lo || x > hi) {
            bad(name, "must be in " + std::to_string(lo) + "..." + std::to_string(hi) + ", got " + py::repr(v).cast<std::string>());
        }
        return x;
    }

    static std::string text_of(const py::handle& v, const char* name) {
        if (!PyUnicode_Check(v.ptr())) wrong_type(name, "a str", v);
        return v.cast<std::string>();
    }

    py::dict fields_;
};

// The exact determinant of an integer matrix with entries within transformation_bound.
#if defined(__SIZEOF_INT128__)
using Wide = __int128;
#else
using Wide = long double;  // not exact beyond 2^64; every supported compiler has __int128
#endif
Wide exact_det(const IntMatrix3& m) {
    auto w = [&](int i, int j) { return static_cast<Wide>(m(i, j)); };
    return w(0, 0) * (w(1, 1) * w(2, 2) - w(1, 2) * w(2, 1)) - w(0, 1) * (w(1, 0) * w(2, 2) - w(1, 2) * w(2, 0)) +
           w(0, 2) * (w(1, 0) * w(2, 1) - w(1, 1) * w(2, 0));
}

}  // namespace

void check_symprec(double v) {
    if (!(std::isfinite(v) && v > 0)) throw py::value_error("symprec must be a finite positive number or None");
}

namespace {

// What a variant code fixes in a record, for checking a state against it: its names and
// labels, its parameters' names, and from the parameters its row, its standard cell and
// its points in the basis of a cell. Three-dimensional codes 0-24, or the plane lattices
// 100-104 of a cell with the non-periodic axis `axis`.
struct Facts {
    std::string variant, bravais;
    std::vector<std::string> labels, parameter_names;
    std::array<float, 6> row{};
    Matrix3 standard;
    Points points;          // evaluated in double
    Points float32_points;  // kp's, of the row: what records pickled by earlier versions hold
};

const std::vector<std::string>& plane_parameter_names(int code) {
    static const std::vector<std::string> one{"a"}, two{"a", "b"}, rhombic{"a", "alpha"}, oblique{"a", "b", "alpha"};
    switch (code) {
        case 100: case 103: return one;
        case 101: return two;
        case 102: return rhombic;
        default: return oblique;
    }
}

// The facts of code; p holds the parameters by name (absent ones 0), checked first for
// their names only.
Facts lattice_facts(int code, const lattice::Result& p, const IntMatrix3& to_cell) {
    Facts v;
    const B b = bravais_of_code[code];
    v.variant = lattice::variant_name(code);
    v.bravais = lattice::bravais_symbol(b);
    v.labels = labels_of(code);
    v.parameter_names = parameter_names(b);
    v.row = {static_cast<float>(code), static_cast<float>(p.a), static_cast<float>(p.b), static_cast<float>(p.c),
             b == B::hR ? static_cast<float>(p.alpha) : 0.0f, b == B::mP || b == B::mC ? static_cast<float>(p.alpha) : 0.0f};
    lattice::Result r = p;
    r.code = code;
    r.bravais = b;
    v.standard = lattice::standard_cell(r);
    v.points = points_of(r, to_cell);
    v.float32_points = float32_points_of(v.row, to_cell);
    return v;
}

Facts plane_facts(int code, const lattice::Result& p, const IntMatrix3& to_cell, const Matrix3& cell, int axis) {
    Facts v;
    const plane::Table* t = plane::table(code);
    v.variant = t->name;
    v.bravais = t->bravais;
    v.labels = t->labels;
    v.parameter_names = plane_parameter_names(code);
    v.row = {static_cast<float>(code), static_cast<float>(p.a), static_cast<float>(p.b), 0.0f, 0.0f,
             static_cast<float>(p.alpha)};
    v.standard = plane::standard_cell(code, p.a, p.b, p.alpha, cell.row(axis).norm());
    const plane::Points k = plane::special_points(code, p.a, p.b, p.alpha);
    v.points = k * to_cell.cast<double>().transpose();
    v.float32_points = v.points;  // the plane's points were always evaluated in double
    return v;
}

}  // namespace

namespace {

// A state of version 4 or before: every field read and checked on its own, then against
// the others.
Classification legacy_from_state(const py::handle& s) {
    StateReader f(s);
    Classification c;
    c.pbc = f.flags("pbc");
    const int periodic = int{c.pbc[0]} + int{c.pbc[1]} + int{c.pbc[2]};
    if (periodic < 2) f.bad("pbc", "must leave at most one axis non-periodic");
    const int axis = periodic == 3 ? -1 : !c.pbc[0] ? 0 : !c.pbc[1] ? 1 : 2;
    c.code = axis < 0 ? static_cast<int>(f.integer("code", 0, 24))
                      : static_cast<int>(f.integer("code", plane::first_code, plane::last_code));
    c.variant = f.text("variant");
    c.bravais = f.text("bravais");
    c.labels = f.texts("labels");
    c.parameters = f.parameters("parameters");
    c.row = f.row("row");
    c.cell = f.matrix("cell");
    c.primitive = f.matrix("primitive");
    c.rotation = f.matrix("rotation");
    c.transformation = f.integer_matrix("transformation", transformation_bound);
    c.tol = f.real("tol");
    f.check("tol", [&] { check_tol(c.tol); });
    c.strain = f.optional_real("strain");
    if (c.strain && !(*c.strain >= 0)) f.bad("strain", "must not be negative");
    lattice::Result p;  // the parameters by name, lengths positive, angles in (0, 180)
    p.code = c.code;
    for (const auto& [name, value] : c.parameters) {
        const bool angle = name == "alpha" || name == "beta" || name == "gamma";
        if (!(std::isfinite(value) && value > 0 && (!angle || value < 180))) {
            f.bad("parameters", name + " = " + py::repr(py::float_(value)).cast<std::string>() + " is out of range");
        }
        parameter(p, name) = value;
    }
    const std::vector<std::string>& names = axis < 0 ? parameter_names(bravais_of_code[c.code]) : plane_parameter_names(c.code);
    bool named = c.parameters.size() == names.size();
    for (std::size_t i = 0; named && i < names.size(); ++i) named = c.parameters[i].first == names[i];
    if (!named) f.bad("parameters", "must be named " + py::repr(py::cast(names)).cast<std::string>() + " for code " + std::to_string(c.code));
    const Facts v = axis < 0 ? lattice_facts(c.code, p, c.transformation)
                             : plane_facts(c.code, p, c.transformation, c.cell, axis);

    if (c.variant != v.variant) f.bad("variant", "'" + c.variant + "' is not the variant of code " + std::to_string(c.code));
    if (c.bravais != v.bravais) f.bad("bravais", "'" + c.bravais + "' is not the Bravais lattice of " + v.variant);
    if (c.labels != v.labels) f.bad("labels", "are not the labels of " + v.variant);
    for (std::size_t i = 0; i < 6; ++i) {  // the code and the parameters in float32, as kp takes them
        if (std::memcmp(&v.row[i], &c.row[i], sizeof(float)) != 0) f.bad("row", "does not match code and parameters");
    }
    if (exact_det(c.transformation) == 0) f.bad("transformation", "is singular");
    {  // cell == transformation @ primitive, within rounding of the product's terms
        const Eigen::Matrix3d t = c.transformation.cast<double>();
        const Eigen::Matrix3d terms = t.cwiseAbs() * c.primitive.cwiseAbs();
        const double miss = (t * c.primitive - c.cell).cwiseAbs().maxCoeff();
        if (!(miss <= state_rtol * terms.maxCoeff())) f.bad("cell", "is not transformation @ primitive");
    }
    {  // a proper rotation
        const double off = (c.rotation * c.rotation.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
        if (!(off <= state_rtol && c.rotation.determinant() > 0)) f.bad("rotation", "is not a proper rotation");
    }
    {  // primitive == standard @ rotation.T, within the strain that tol allows (or the
       // crystal's strain from the ideal metric, which was classified)
        const double scale = c.primitive.cwiseAbs().maxCoeff();
        const double miss = (v.standard * c.rotation.transpose() - c.primitive).cwiseAbs().maxCoeff();
        const double strain = std::max(c.tol, c.strain.value_or(0.0));
        if (!(miss <= (setting_slack * strain + state_rtol) * scale)) {
            f.bad("primitive", "is not the standard cell of the parameters, rotated");
        }
    }
    // Records pickled before the points were evaluated in double hold kp's float32 points
    // of the row: they load, with the points that classify gives now.
    c.points = f.points("points", static_cast<py::ssize_t>(v.points.rows()));
    if (c.points != v.points && c.points != v.float32_points) {
        f.bad("points", "are not the variant's points in the cell's basis");
    }
    c.points = v.points;

    c.spacegroup = f.optional_integer("spacegroup", 1, 230);
    c.layergroup = f.optional_integer("layergroup", 1, 80);
    c.symprec = f.optional_real("symprec");
    if (c.symprec) f.check("symprec", [&] { check_symprec(*c.symprec); });
    if (axis >= 0 && c.spacegroup) f.bad("spacegroup", "must be None for a plane lattice (it has a layergroup)");
    if (axis < 0 && c.layergroup) f.bad("layergroup", "must be None for a three-dimensional lattice");
    if (c.strain.has_value() != c.spacegroup.has_value()) f.bad("strain", "must be given with a space group and None without");
    if ((c.spacegroup || c.layergroup) != c.symprec.has_value()) {
        f.bad("symprec", "must be given with a space or layer group (with atoms) and None without");
    }
    f.done();
    return c;
}

}  // namespace

Classification from_state(const py::handle& s) {
    if (PyDict_Check(s.ptr())) {
        PyObject* version = PyDict_GetItemString(s.ptr(), "version");  // borrowed
        if (version != nullptr) {
            if (!PyLong_Check(version) || PyBool_Check(version) || PyLong_AsLongLong(version) != state_version) {
                if (PyErr_Occurred()) PyErr_Clear();  // an int beyond long long: not this version either
                bad_state("version " + py::repr(version).cast<std::string>() + " is not one this vorzi reads (5)");
            }
            PyObject* arguments = PyDict_GetItemString(s.ptr(), "classify");  // borrowed
            if (arguments == nullptr) bad_state("no arguments of classify");
            if (PyDict_GET_SIZE(s.ptr()) != 2) bad_state("fields beyond version and classify");
            return classify_state(arguments);
        }
    }
    const Classification old = legacy_from_state(s);
    if (old.spacegroup || old.layergroup) {
        bad_state("a state of an earlier version of vorzi with atoms holds no atoms to classify again: "
                  "classify the structure again");
    }
    py::dict arguments = inputs_state(inputs_of(old));
    Classification now = classify_state(arguments);
    if (!same(now, old)) {
        bad_state("this state of an earlier version of vorzi is not the record classify gives for its cell, tol and pbc");
    }
    return now;
}


const Classification& made(const Classification& c) {
    if (c.code < 0) {
        throw py::type_error("this Classification is empty (made by Classification.__new__ or unpickled "
                             "without its state): classify() makes them");
    }
    return c;
}

}  // namespace vorzi
