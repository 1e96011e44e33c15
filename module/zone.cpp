// brillouin_zone: the first Brillouin zone of a classified lattice.
#include <string>
#include <utility>

#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../lattice/lattice.h"
#include "../zone/zone.h"
#include "bindings.h"
#include "classification.h"
#include "layers.h"

namespace vorzi {
namespace {

namespace py = pybind11;

// The zone of c.primitive: (vertices, faces). Any object other than a Classification is
// refused by name, so that a bare cell passed by mistake reads as what it is.
py::tuple brillouin_zone(const py::object& c) {
    if (!py::isinstance<Classification>(c)) {
        const std::string got = py::str(py::type::handle_of(c).attr("__name__"));
        throw py::type_error("brillouin_zone(): expected a vorzi.Classification (the result of "
                             "vorzi.classify), got " + got);
    }
    const Classification& cls = made(c.cast<const Classification&>());
    if (!(cls.pbc[0] && cls.pbc[1] && cls.pbc[2])) return plane_zone(cls);  // a polygon
    // classify's domain, so that the two accept the same lattices
    const lattice::Status s = lattice::check_domain(cls.primitive);
    if (s != lattice::Status::ok) throw py::value_error(lattice::status_message(s));
    zone::Zone z = zone::brillouin_zone(cls.primitive);
    return py::make_tuple(py::cast(std::move(z.vertices)), py::cast(z.faces));
}

}  // namespace

void bind_zone(py::module_& m) {
    m.def("brillouin_zone", &brillouin_zone,
          "The first Brillouin zone of a vorzi.Classification's lattice (the lattice of its "
          "primitive cell), as (vertices, faces): vertices a float64 array of shape (V, 3), "
          "Cartesian, in the units of K = 2 pi k inv(cell)^T; faces a list of lists of vertex "
          "indices, each face counter-clockwise seen from outside. A two-dimensional classification's "
          "zone is a polygon in its plane: one face, counter-clockwise seen from the side its "
          "non-periodic vector points to." R"doc(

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
((24, 3), [4, 4, 4, 4, 4, 4, 6, 6, 6, 6, 6, 6, 6, 6]))doc");
}

}  // namespace vorzi
