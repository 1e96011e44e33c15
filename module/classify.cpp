// classify and the Classification type.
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

namespace {

// Classification.__new__: an empty record (code -1), which every method refuses and
// __setstate__ fills once. It is the type's tp_new, so that pickle's NEWOBJ and
// copyreg.__newobj__ reach it, and pybind11's allocation without construction, which
// would hand methods uninitialised memory, is never used for this type.
PyObject* new_empty(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
    if ((args != nullptr && PyTuple_GET_SIZE(args) != 0) || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
        PyErr_SetString(PyExc_TypeError, "Classification() takes no arguments: classify() makes them");
        return nullptr;
    }
    try {
        return py::cast(Classification{}).release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// ---- classify(cell): the bare cell as most callers give it ------------------------------
// A call with one positional argument that is an exact NumPy float64 array of shape (3, 3),
// aligned, C-contiguous and in native byte order is classified without the binding
// library's argument conversion: the cell is read as it lies, the record is built where the
// Python object will own it, and the object is made with the type's record looked up once,
// at binding time. Every other call, and any such call that fails (which computed nothing
// the caller can see), goes to the bound function, which converts, computes and reports
// exactly as it always did.

const py::detail::type_info* classification_type = nullptr;  // set by bind_classify
PyCFunctionWithKeywords bound_classify = nullptr;              // the binding library's entry

bool plain_cell(PyObject* obj, Matrix3& cell) {
    if (!plain_array(obj, py::detail::npy_api::NPY_DOUBLE_, {3, 3})) return false;
    std::memcpy(cell.data(), py::detail::array_proxy(obj)->data, sizeof(double) * 9);
    return true;
}


// The bound function called as the interpreter calls it without a vector call: the
// positional arguments as a tuple, the keywords as a dict (none when there are none).
PyObject* call_bound(PyObject* callable, PyObject* const* args, Py_ssize_t n, PyObject* kwnames) {
    PyObject* positional = PyTuple_New(n);
    if (positional == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(positional, i, args[i]);
    }
    PyObject* keywords = nullptr;
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) {
        keywords = PyDict_New();
        for (Py_ssize_t i = 0; keywords != nullptr && i < PyTuple_GET_SIZE(kwnames); ++i) {
            if (PyDict_SetItem(keywords, PyTuple_GET_ITEM(kwnames, i), args[n + i]) < 0) Py_CLEAR(keywords);
        }
        if (keywords == nullptr) {
            Py_DECREF(positional);
            return nullptr;
        }
    }
    PyObject* result = nullptr;
    if (Py_EnterRecursiveCall(" while calling a Python object") == 0) {
        result = bound_classify(PyCFunction_GET_SELF(callable), positional, keywords);
        Py_LeaveRecursiveCall();
    }
    Py_DECREF(positional);
    Py_XDECREF(keywords);
    return result;
}

PyObject* classify_call(PyObject* callable, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) noexcept {
    const Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    if (n == 1 && (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0)) {
        try {
            Matrix3 cell;
            if (plain_cell(args[0], cell)) {
                auto c = std::make_unique<Classification>();
                classify_lattice_into(*c, cell, default_tol);
                return owner_of(std::move(c));
            }
        } catch (const std::exception&) {
            // the bound function below repeats the call and reports its error
        }
    }
    return call_bound(callable, args, n, kwnames);
}

template <class Get>
auto field(Get get) {
    return [get](const Classification& c) { return get(made(c)); };
}

}  // namespace

Classification classify_arguments(const py::handle& cell, const py::handle& positions, const py::handle& numbers,
                                  double tol, const py::handle& symprec, const py::handle& pbc,
                                  const py::handle& magmoms, const py::handle& convention, bool time_reversal) {
    check_tol(tol);
    const double crystal_symprec = symprec_argument(py::reinterpret_borrow<py::object>(symprec));
    const Convention chosen = convention_argument(py::reinterpret_borrow<py::object>(convention));
    // One axis not periodic: the plane of the other two.
    std::optional<int> axis = aperiodic_axis(pbc);
    Matrix3 bare;
    const std::optional<Structure> s =
        structure_argument(py::reinterpret_borrow<py::object>(cell), py::reinterpret_borrow<py::object>(positions),
                           py::reinterpret_borrow<py::object>(numbers), py::reinterpret_borrow<py::object>(magmoms), &bare);
    if (s && pbc.is_none()) axis = own_aperiodic_axis(*s);  // a structure object's own: one False axis, a layer
    if (axis && chosen != Convention::sc) {
        throw py::value_error("the convention '" + std::string(convention_name(chosen)) +
                              "' is for three-dimensional crystals: a plane lattice has the default convention only");
    }
    if (!s) {
        if (axis) return classify_plane(bare, *axis, positions, numbers, tol, crystal_symprec);
        if (chosen != Convention::sc) return lattice_in_convention(classify_lattice(bare, tol), chosen, time_reversal);
        return classify_lattice(bare, tol);  // symprec is not used: None
    }
    if (axis) return classify_structure_plane(*s, *axis, tol, crystal_symprec);
    return classify_crystal(*s, tol, crystal_symprec, chosen, time_reversal);
}

// A new Python object owning c: the type's instance as the binding library lays it out and
// registers it, without looking for an existing object of the same address (c is new).
PyObject* owner_of(std::unique_ptr<Classification> c) {
    PyTypeObject* type = classification_type->type;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) throw py::error_already_set();
    auto* inst = reinterpret_cast<py::detail::instance*>(self);
    try {
        inst->allocate_layout();
        inst->owned = true;
        py::detail::value_and_holder v = inst->get_value_and_holder(classification_type);
        v.value_ptr() = c.release();  // self owns it
        // the type's init_instance without its lookup of the type: registered, then the holder
        py::detail::register_instance(inst, v.value_ptr(), v.type);
        v.set_instance_registered();
        using Holder = py::class_<Classification>::holder_type;
        new (std::addressof(v.holder<Holder>())) Holder(v.value_ptr<Classification>());
        v.set_holder_constructed();
    } catch (...) {
        Py_DECREF(self);
        throw;
    }
    return self;
}

void bind_classify(py::module_& m) {
    // The type first, so that the signatures below name it. Every method refuses an empty
    // record (made()): a field added here reads through field(...) like the others.
    py::class_<Classification> cls(m, "Classification",
                                   "A lattice classified in a convention (Setyawan-Curtarolo by default; see convention); made by classify()." R"doc(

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
True)doc",
                                   py::is_final());
    cls.def_property_readonly("code", field([](const Classification& c) { return c.code; }),
                               R"doc(The variant code: 0-24 in three dimensions, 100-104 for a plane lattice.

Parameters
----------
None

Returns
-------
int
    The code that kp, labels and path take (the position of the variant in the
    convention's list).

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c.code, vorzi.labels(c.code) == c.labels
(1, True))doc")
        .def_property_readonly("variant", field([](const Classification& c) { return c.variant; }),
                               R"doc(The variant's name.

Parameters
----------
None

Returns
-------
str
    'CUB', 'FCC', ..., 'TRI2b'; in two dimensions 'SQR', 'RECT', 'CRECT',
    'HEX2D' or 'OBL'.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c.variant
'FCC')doc")
        .def_property_readonly("bravais", field([](const Classification& c) { return c.bravais; }),
                               R"doc(The Pearson symbol of the Bravais lattice.

Parameters
----------
None

Returns
-------
str
    cP cF cI tP tI oP oF oI oC hP hR mP mC aP; in two dimensions tp op oc hp mp.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c.bravais
'cF')doc")
        .def_property_readonly("parameters", field([](const Classification& c) {
                                   py::dict d;
                                   for (const auto& p : c.parameters) d[py::str(p.first)] = p.second;
                                   return d;
                               }),
                               R"doc(The lattice parameters of the convention's standard setting that the lattice has.

Parameters
----------
None

Returns
-------
dict of str to float
    Lengths in the cell's unit, angles in degrees: a (cubic); a, c (tetragonal,
    hexagonal); a, b, c (orthorhombic); a, alpha (rhombohedral); a, b, c, alpha
    (monoclinic); all six (triclinic).

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> {name: round(value, 9) for name, value in c.parameters.items()}
{'a': 4.0})doc")
        .def_property_readonly("convention", field([](const Classification& c) { return c.convention; }),
                               R"doc(The convention: 'sc' (Setyawan-Curtarolo, the default), 'hpkot' (Hinuma, Pizzi, Kumagai, Oba and Tanaka) or 'bc' (Bradley and Cracknell).

Parameters
----------
None

Returns
-------
str
    classify's convention.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> fcc = [[0, 2, 2], [2, 0, 2], [2, 2, 0]]
>>> vorzi.classify(fcc).convention, vorzi.classify(fcc, convention='hpkot').convention
('sc', 'hpkot'))doc")
        .def_property_readonly("path", field([](const Classification& c) {
                                   if (c.convention != "sc") return c.path;
                                   std::vector<std::vector<std::string>> out;
                                   if (plane_path(static_cast<float>(c.code), out)) return out;
                                   for (const auto& segment : kpoints::path(static_cast<float>(c.code))) {
                                       out.emplace_back(segment.begin(), segment.end());
                                   }
                                   return out;
                               }),
                               R"doc(The convention's suggested path: segments, each a list of labels, a jump between two (bandpath samples it).

Parameters
----------
None

Returns
-------
list of list of str
    The segments; for 'sc', path(code).

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> vorzi.classify([[3, 0, 0], [0, 3, 0], [0, 0, 3]]).path
[['Γ', 'X', 'M', 'Γ', 'R', 'X'], ['M', 'R']])doc")
        .def_property_readonly("time_reversal", field([](const Classification& c) { return c.time_reversal; }),
                               R"doc(Whether the path assumes time reversal (classify's time_reversal): without it and without inversion, the 'hpkot' path runs through -k as well (the primed points).

Parameters
----------
None

Returns
-------
bool
    classify's time_reversal.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> vorzi.classify([[3, 0, 0], [0, 3, 0], [0, 0, 3]]).time_reversal
True)doc")
        .def_property_readonly("row", field([](const Classification& c) -> py::object {
                                   if (c.convention != "sc") return py::none();
                                   py::tuple t(6);
                                   for (std::size_t i = 0; i < 6; ++i) t[i] = py::float_(static_cast<double>(c.row[i]));
                                   return t;
                               }),
                               R"doc(The six numbers of kp for this lattice: code, a, b, c, the rhombohedral angle and the monoclinic angle.

Parameters
----------
None

Returns
-------
tuple of six float
    float32 values; entries the lattice does not have are 0. ``kp(*c.row)`` and
    ``kpstack([c.row])`` work.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c.row
(1.0, 4.0, 0.0, 0.0, 0.0, 0.0)
>>> len(vorzi.kp(*c.row))
6)doc")
        .def_property_readonly("cell", field([](const Classification& c) { return to_array(c.cell); }),
                               R"doc(The cell as given, rows the lattice vectors.

Parameters
----------
None

Returns
-------
numpy.ndarray
    float64, shape (3, 3).

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c.cell[0].tolist()
[0.0, 2.0, 2.0])doc")
        .def_property_readonly("primitive", field([](const Classification& c) { return to_array(c.primitive); }),
                               R"doc(The convention's standard primitive cell of the lattice, in the cell's Cartesian frame.

Parameters
----------
None

Returns
-------
numpy.ndarray
    float64, shape (3, 3), rows, right-handed; ``cell == transformation @ primitive``
    to rounding.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> import numpy as np
>>> np.allclose(c.transformation @ c.primitive, c.cell)
True)doc")
        .def_property_readonly("rotation", field([](const Classification& c) { return to_array(c.rotation); }),
                               R"doc(The proper rotation from the convention's standard cell to primitive.

Parameters
----------
None

Returns
-------
numpy.ndarray
    float64, shape (3, 3): ``primitive`` is about ``standard @ rotation.T``, ``standard``
    the convention's primitive cell built from ``parameters``.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> import numpy as np
>>> bool(np.isclose(np.linalg.det(c.rotation), 1.0))
True)doc")
        .def_property_readonly("transformation", field([](const Classification& c) {
                                   return Eigen::Matrix<std::int64_t, 3, 3>(c.transformation);
                               }),
                               R"doc(The integer matrix from the primitive cell to the cell given.

Parameters
----------
None

Returns
-------
numpy.ndarray
    int64, shape (3, 3): ``cell == transformation @ primitive`` to rounding; abs(det) is 1
    for a primitive cell and the number of primitive cells in a conventional cell or
    a supercell.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> c = vorzi.classify(4.0 * np.eye(3), [[0, 0, 0], [0.5, 0.5, 0.5]], [26, 26])
>>> c.variant, round(abs(np.linalg.det(c.transformation)))
('BCC', 2))doc")
        .def_property_readonly("points", field([](const Classification& c) { return Eigen::MatrixXd(c.points); }),
                               R"doc(The variant's special points in the reciprocal basis of cell, in the order of labels.

Parameters
----------
None

Returns
-------
numpy.ndarray
    float64, shape (n, 3), evaluated in double from ``parameters``; equal to
    ``kp(*row) @ transformation.T`` to float32 rounding.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> dict(zip(c.labels, c.points.tolist()))['X']
[0.5, 0.0, 0.5])doc")
        .def_property_readonly("labels", field([](const Classification& c) { return c.labels; }),
                               R"doc(The labels of points, in their order: labels(code).

Parameters
----------
None

Returns
-------
list of str
    'Γ', 'X', 'Σ1', ...

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c.labels
['Γ', 'K', 'L', 'U', 'W', 'X'])doc")
        .def_property_readonly("spacegroup", field([](const Classification& c) { return c.spacegroup; }),
                               R"doc(The space group number found with atoms.

Parameters
----------
None

Returns
-------
int or None
    1-230 with atoms in three dimensions; None without atoms or for a slab.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> si = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]],
...                     [[0, 0, 0], [0.25, 0.25, 0.25]], [14, 14])
>>> si.spacegroup, vorzi.classify(si.cell).spacegroup
(227, None))doc")
        .def_property_readonly("tol", field([](const Classification& c) { return c.tol; }),
                               R"doc(The lattice tolerance given to classify (used without atoms only).

Parameters
----------
None

Returns
-------
float
    A relative strain in (0, 0.1].

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c.tol
0.0001)doc")
        .def_property_readonly("symprec", field([](const Classification& c) { return c.symprec; }),
                               R"doc(The symmetry search's tolerance given to classify, in the cell's length unit.

Parameters
----------
None

Returns
-------
float or None
    None without atoms, where it is not used.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> si = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]],
...                     [[0, 0, 0], [0.25, 0.25, 0.25]], [14, 14])
>>> si.symprec, vorzi.classify(si.cell).symprec
(1e-05, None))doc")
        .def_property_readonly("strain", field([](const Classification& c) { return c.strain; }),
                               "With atoms: the largest principal strain between the cell and the cell "
                               "whose metric the crystal's rotations imply (which was classified); None "
                               "without atoms." R"doc(

Parameters
----------
None

Returns
-------
float or None
    0 for a cell exactly on its symmetry.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> si = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]],
...                     [[0, 0, 0], [0.25, 0.25, 0.25]], [14, 14])
>>> si.strain
0.0)doc")
        .def_property_readonly("pbc", field([](const Classification& c) { return py::make_tuple(c.pbc[0], c.pbc[1], c.pbc[2]); }),
                               "The periodic axes: (True, True, True) in three dimensions; one False for a slab "
                               "or monolayer, its non-periodic axis." R"doc(

Parameters
----------
None

Returns
-------
tuple of three bool
    Which of the cell's axes are periodic.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
>>> c.pbc
(True, True, True)
>>> vorzi.classify([[3.0, 0, 0], [0, 3.0, 0], [0, 0, 20.0]], pbc=(True, True, False)).pbc
(True, True, False))doc")
        .def_property_readonly("layergroup", field([](const Classification& c) { return c.layergroup; }),
                               "The layer group number (1-80) of a two-dimensional crystal; None otherwise." R"doc(

Parameters
----------
None

Returns
-------
int or None
    None in three dimensions and for a plane lattice without atoms.

Raises
------
TypeError
    For an empty Classification (made by Classification.__new__ or unpickled without its
    state), whose every use is refused.

Examples
--------
>>> import vorzi
>>> layer = vorzi.classify([[3.0, 0, 0], [0, 3.0, 0], [0, 0, 20.0]], [[0, 0, 0.5]], [6],
...                        pbc=(True, True, False))
>>> layer.variant, layer.layergroup, layer.spacegroup
('SQR', 61, None))doc")
        .def("__repr__", field(&repr))
        .def("__eq__", [](const Classification& x, const py::object& y) -> py::object {
            if (!py::isinstance<Classification>(y)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(same(made(x), made(y.cast<const Classification&>())));
        })
        .def("__getstate__", field(&state));
    // Bound under another name: pybind11 takes a function named __setstate__ for a
    // constructor and skips it on an instance that exists, as the empty record does.
    cls.attr("__setstate__") = py::cpp_function(
        [](Classification& self, const py::object& s) {
            if (self.code >= 0) throw py::type_error("Classification is immutable: __setstate__ fills only an empty one");
            self = from_state(s);
        },
        py::name("set_state"), py::is_method(cls));
    reduce_by_value(cls);
    // __new__ in the type's namespace, for copyreg.__newobj__ and pickle, and the same
    // function as the type's slot (setting the attribute made the slot look it up).
    cls.attr("__new__") = py::staticmethod(py::cpp_function(
        [](const py::handle& type, const py::args& args, const py::kwargs& kwargs) {
            PyObject* made_one = new_empty(reinterpret_cast<PyTypeObject*>(type.ptr()), args.ptr(), kwargs.ptr());
            if (made_one == nullptr) throw py::error_already_set();
            return py::reinterpret_steal<py::object>(made_one);
        },
        py::name("__new__")));
    reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_new = &new_empty;
    PyType_Modified(reinterpret_cast<PyTypeObject*>(cls.ptr()));

    m.def(
        "classify",
        [](const py::object& cell, const py::object& positions, const py::object& numbers, Guarded<double> tol,
           const py::object& symprec, const py::object& pbc, const py::object& magmoms, const py::object& convention,
           Guarded<bool> time_reversal) {
            return classify_arguments(cell, positions, numbers, tol.value, symprec, pbc, magmoms, convention,
                                      time_reversal.value);
        },
        py::arg("cell"), py::arg("positions") = py::none(), py::arg("numbers") = py::none(), py::kw_only(),
        py::arg("tol") = default_tol, py::arg("symprec") = default_symprec,
        py::arg("pbc") = py::none(), py::arg("magmoms") = py::none(), py::arg("convention") = "sc",
        py::arg("time_reversal") = true,
        "The Setyawan-Curtarolo variant of a cell (rows are the lattice vectors, any unit, "
        "orientation, handedness or choice of cell), its standard setting and its special "
        "points in the reciprocal basis of the cell. Without atoms the lattice's own "
        "symmetry decides; with fractional positions (n, 3) and species numbers (n,) the "
        "crystal's space group (from moyo's symmetry search, within symprec) decides, and tol is not used. tol is relative. "
        "pbc with one False axis classifies the plane of the other two (a slab or monolayer): "
        "one of the five plane lattices, by the layer group with atoms. "
        "cell may also be a structure: an ASE Atoms, a pymatgen Structure or spglib's (cell, positions, "
        "numbers[, magmoms]). magmoms (n,) or (n, 3): atoms whose moments differ are never mapped "
        "onto each other." R"doc(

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
(216, ['Γ', 'X′', 'U′']))doc");
    classification_type = py::detail::get_type_info(typeid(Classification));
    {  // the common call's own entry (above), before the binding library's
        const py::object f = m.attr("classify");
        auto* function = reinterpret_cast<PyCFunctionObject*>(f.ptr());
        if (PyCFunction_Check(f.ptr()) && classification_type != nullptr &&
            function->m_ml->ml_flags == (METH_VARARGS | METH_KEYWORDS)) {
            bound_classify = reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(function->m_ml->ml_meth));
            function->vectorcall = &classify_call;
        }
    }

    bind_classify_many(m);
}

}  // namespace vorzi
