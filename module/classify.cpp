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
    static PyTypeObject* ndarray = nullptr;
    if (ndarray == nullptr) ndarray = py::detail::npy_api::get().PyArray_Type_;
    if (Py_TYPE(obj) != ndarray) return false;
    const py::detail::PyArray_Proxy* a = py::detail::array_proxy(obj);
    if (a->nd != 2 || a->dimensions[0] != 3 || a->dimensions[1] != 3) return false;
    constexpr int layout = py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    if ((a->flags & layout) != layout) return false;
    const py::detail::PyArrayDescr_Proxy* d = py::detail::array_descriptor_proxy(a->descr);
#if PY_LITTLE_ENDIAN
    constexpr char native = '<';
#else
    constexpr char native = '>';
#endif
    if (d->type_num != py::detail::npy_api::NPY_DOUBLE_ || (d->byteorder != '=' && d->byteorder != native)) return false;
    std::memcpy(cell.data(), a->data, sizeof(double) * 9);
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
                                   "A lattice classified in a convention (Setyawan-Curtarolo by default; see convention); made by classify().",
                                   py::is_final());
    cls.def_property_readonly("code", field([](const Classification& c) { return c.code; }))
        .def_property_readonly("variant", field([](const Classification& c) { return c.variant; }))
        .def_property_readonly("bravais", field([](const Classification& c) { return c.bravais; }))
        .def_property_readonly("parameters", field([](const Classification& c) {
                                   py::dict d;
                                   for (const auto& p : c.parameters) d[py::str(p.first)] = p.second;
                                   return d;
                               }))
        .def_property_readonly("convention", field([](const Classification& c) { return c.convention; }),
                               "The convention: 'sc' (Setyawan-Curtarolo, the default), 'hpkot' (Hinuma, Pizzi, "
                               "Kumagai, Oba and Tanaka) or 'bc' (Bradley and Cracknell).")
        .def_property_readonly("path", field([](const Classification& c) {
                                   if (c.convention != "sc") return c.path;
                                   std::vector<std::vector<std::string>> out;
                                   if (plane_path(static_cast<float>(c.code), out)) return out;
                                   for (const auto& segment : kpoints::path(static_cast<float>(c.code))) {
                                       out.emplace_back(segment.begin(), segment.end());
                                   }
                                   return out;
                               }),
                               "The convention's suggested path: segments, each a list of labels, a jump between two "
                               "(bandpath samples it).")
        .def_property_readonly("time_reversal", field([](const Classification& c) { return c.time_reversal; }),
                               "Whether the path assumes time reversal (classify's time_reversal): without it and "
                               "without inversion, the 'hpkot' path runs through -k as well (the primed points).")
        .def_property_readonly("row", field([](const Classification& c) -> py::object {
                                   if (c.convention != "sc") return py::none();
                                   py::tuple t(6);
                                   for (std::size_t i = 0; i < 6; ++i) t[i] = py::float_(static_cast<double>(c.row[i]));
                                   return t;
                               }))
        .def_property_readonly("cell", field([](const Classification& c) { return to_array(c.cell); }))
        .def_property_readonly("primitive", field([](const Classification& c) { return to_array(c.primitive); }))
        .def_property_readonly("rotation", field([](const Classification& c) { return to_array(c.rotation); }))
        .def_property_readonly("transformation", field([](const Classification& c) {
                                   return Eigen::Matrix<std::int64_t, 3, 3>(c.transformation);
                               }))
        .def_property_readonly("points", field([](const Classification& c) { return Eigen::MatrixXd(c.points); }))
        .def_property_readonly("labels", field([](const Classification& c) { return c.labels; }))
        .def_property_readonly("spacegroup", field([](const Classification& c) { return c.spacegroup; }))
        .def_property_readonly("tol", field([](const Classification& c) { return c.tol; }))
        .def_property_readonly("symprec", field([](const Classification& c) { return c.symprec; }))
        .def_property_readonly("strain", field([](const Classification& c) { return c.strain; }),
                               "With atoms: the largest principal strain between the cell and the cell "
                               "whose metric the crystal's rotations imply (which was classified); None "
                               "without atoms.")
        .def_property_readonly("pbc", field([](const Classification& c) { return py::make_tuple(c.pbc[0], c.pbc[1], c.pbc[2]); }),
                               "The periodic axes: (True, True, True) in three dimensions; one False for a slab "
                               "or monolayer, its non-periodic axis.")
        .def_property_readonly("layergroup", field([](const Classification& c) { return c.layergroup; }),
                               "The layer group number (1-80) of a two-dimensional crystal; None otherwise.")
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
        [](const py::object& cell, const py::object& positions, const py::object& numbers, double tol,
           const py::object& symprec, const py::object& pbc, const py::object& magmoms, const py::object& convention,
           bool time_reversal) {
            check_tol(tol);
            const double crystal_symprec = symprec_argument(symprec);
            const Convention chosen = convention_argument(convention);
            // One axis not periodic: the plane of the other two.
            std::optional<int> axis = aperiodic_axis(pbc);
            Matrix3 bare;
            const std::optional<Structure> s = structure_argument(cell, positions, numbers, magmoms, &bare);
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
        },
        py::arg("cell"), py::arg("positions") = py::none(), py::arg("numbers") = py::none(), py::kw_only(),
        py::arg("tol") = default_tol, py::arg("symprec") = default_symprec,
        py::arg("pbc") = py::none(), py::arg("magmoms") = py::none(), py::arg("convention") = "sc",
        py::arg("time_reversal") = true,
        R"doc(The Setyawan-Curtarolo variant of a cell (rows are the lattice vectors, any unit, orientation, handedness or choice of cell), its standard setting and its special points in the reciprocal basis of the cell, or the same in another convention.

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
)doc");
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
