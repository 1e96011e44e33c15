// The Python module vorzi: the module docstring and the four entry functions.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../kpoints/kpoints.h"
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
py::array_t<float> kpstack(const kpoints::LatticeRows& rows) {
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
    m.def("kp", &kpoints::kp, "A function which return high symmetry K Points.");
    m.def("kpuni", &kpoints::kpuni,
          "A function which return high symmetry K Points with the size 20x3,(list type).");
    m.def("kpeuni", &kpoints::kpeuni,
          "A function which return high symmetry K Points with the size 20x3(np.ndarray type).");
    m.def("kps", &kpoints::kps,
          "A function which return high symmetry K Points with the size c*[20x3] (list of "
          "np.ndarray type).");
    m.def("labels", &kpoints::labels,
          "The labels of the high symmetry K Points that kp returns for the variant code, in "
          "the same order.");
    m.def("kpstack", &kpstack,
          "High symmetry K Points of every row as one float32 array of shape (m, 3, 20); "
          "slice [i] equals kps(rows)[i]. Releases the GIL while it computes.");
    m.attr("__version__") = VORZI_VERSION;
    vorzi::bind_classify(m);
    vorzi::bind_ladder(m);
    vorzi::bind_primitive(m);
    vorzi::bind_paths(m);
    vorzi::bind_zone(m);
    vorzi::bind_plane(m);
    vorzi::install_pickling(m);  // last: see module/pickling.cpp
}
