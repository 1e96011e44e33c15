// Temporary: the Bradley-Cracknell rule alone, for its tests until classify takes it.
#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../conventions/conventions.h"

namespace py = pybind11;

void bind_bc_probe(py::module_& m) {
    m.def("_bradley_cracknell", [](const conventions::Mat3& conventional, int number) {
        conventions::Standard s;
        s.conventional = conventional;
        s.number = number;
        conventions::Choice c;
        std::string error;
        if (!conventions::bradley_cracknell(s, c, error)) throw py::value_error(error);
        Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor> pts(static_cast<Eigen::Index>(c.points.size()), 3);
        for (std::size_t i = 0; i < c.points.size(); ++i) pts.row(static_cast<Eigen::Index>(i)) = c.points[i];
        return py::make_tuple(c.code, c.variant, c.bravais, c.to_primitive, c.labels, pts, c.path);
    });
}
