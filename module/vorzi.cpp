// The Python module vorzi: the module docstring and the four entry functions.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../kpoints/kpoints.h"
#include "arguments.h"
#include "bindings.h"

// The rendered signatures are part of the interface. pybind11 2.13 spells fixed arrays
// and lists as "Annotated[list[...], FixedSize(n)]" and "list[...]"; these four casters
// keep the library's conversions and change only the rendered name.
namespace pybind11 {
namespace detail {

template <>
struct type_caster<kpoints::KPoint> : array_caster<kpoints::KPoint, float, false, 3> {
    static constexpr auto name = const_name("List[float[3]]");
};

template <>
struct type_caster<kpoints::KPointArray20>
    : array_caster<kpoints::KPointArray20, kpoints::KPoint, false, 20> {
    static constexpr auto name = const_name("List[List[float[3]][20]]");
};

template <>
struct type_caster<kpoints::KPointList> : list_caster<kpoints::KPointList, kpoints::KPoint> {
    static constexpr auto name = const_name("List[List[float[3]]]");
};

template <>
struct type_caster<std::vector<kpoints::KPointMatrix>>
    : list_caster<std::vector<kpoints::KPointMatrix>, kpoints::KPointMatrix> {
    static constexpr auto name = const_name("List[numpy.ndarray[numpy.float32[3, 20]]]");
};

}  // namespace detail
}  // namespace pybind11

namespace {

namespace py = pybind11;

// kpeuni of every row as one float32 array of shape (m, 3, 20), one allocation, each
// row's 60 values contiguous in the order of kpeuni's matrix. The rows are converted
// with the interpreter lock held; the computation touches no Python object and runs
// without it.
using vorzi::Guarded;
using F = Guarded<float>;

py::array_t<float> kpstack(const Guarded<kpoints::LatticeRows>& given) {
    const kpoints::LatticeRows& rows = given.value;
    const py::ssize_t m = rows.rows();
    const py::ssize_t f = sizeof(float);
    py::array_t<float> out({m, py::ssize_t{3}, py::ssize_t{20}}, {60 * f, f, 3 * f});
    float* data = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        kpoints::kpstack(rows, data);
    }
    return out;
}

}  // namespace

PYBIND11_MODULE(vorzi, m) {
    m.doc() = "A function which return high symmetry K Points of cpu";
    // The entry functions' arguments are read by the binding library's rules, except that
    // an error of the caller's own propagates (module/arguments.h).
    m.def("kp", [](F p0, F p1, F p2, F p3, F p4, F p5) { return kpoints::kp(p0.value, p1.value, p2.value, p3.value, p4.value, p5.value); }, "A function which return high symmetry K Points." R"doc(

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
[[0.0, 0.0, 0.0], [0.0, -0.0, 0.0]])doc");
    m.def("kpuni", [](F p0, F p1, F p2, F p3, F p4, F p5) { return kpoints::kpuni(p0.value, p1.value, p2.value, p3.value, p4.value, p5.value); },
          "A function which return high symmetry K Points with the size 20x3,(list type)." R"doc(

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
(20, [0.0, 0.5, 0.0], [0.0, 0.0, 0.0]))doc");
    m.def("kpeuni", [](const Guarded<kpoints::LatticeRow>& row) { return kpoints::kpeuni(row.value); },
          "A function which return high symmetry K Points with the size 20x3(np.ndarray type)." R"doc(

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
((3, 20), dtype('float32'), [0.0, 0.5, 0.0]))doc");
    m.def("kps", [](const Guarded<kpoints::LatticeRows>& rows) { return kpoints::kps(rows.value); },
          "A function which return high symmetry K Points with the size c*[20x3] (list of "
          "np.ndarray type)." R"doc(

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
(2, (3, 20)))doc");
    m.def("labels", [](F p0) { return kpoints::labels(p0.value); },
          "The labels of the high symmetry K Points that kp returns for the variant code, in "
          "the same order." R"doc(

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
['', ''])doc");
    m.def("kpstack", &kpstack,
          "High symmetry K Points of every row as one float32 array of shape (m, 3, 20); "
          "slice [i] equals kps(rows)[i]. Releases the GIL while it computes." R"doc(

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
True)doc");
    m.attr("__version__") = VORZI_VERSION;
    vorzi::bind_classify(m);
    vorzi::bind_ladder(m);
    vorzi::bind_primitive(m);
    vorzi::bind_paths(m);
    vorzi::bind_zone(m);
    vorzi::bind_plane(m);
    vorzi::install_pickling(m);  // last: see module/pickling.cpp
}
