// Two-dimensional classifications: the plane lattice of a slab or monolayer, from its cell
// alone or from the crystal's layer group (the layer-group search of symmetry_search.h).
#include "layers.h"
#include "symmetry_search.h"

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>

#include <Eigen/Dense>

#include "../crystal/crystal.h"
#include "../plane/plane.h"
#include "arguments.h"
#include "bindings.h"
#include "structures.h"

namespace py = pybind11;

namespace vorzi {
namespace {

const char* axis_name(int axis) { return axis == 0 ? "a" : axis == 1 ? "b" : "c"; }

[[noreturn]] void refuse(plane::Status s, const Matrix3& cell, int axis) {
    switch (s) {
        case plane::Status::not_finite: throw py::value_error("cell has non-finite entries");
        case plane::Status::degenerate:
            throw py::value_error("cell is singular or degenerate: its periodic vectors are (nearly) parallel "
                                  "or a vector vanishes");
        case plane::Status::tilted: {
            char text[256];
            std::snprintf(text, sizeof text,
                          "the non-periodic vector %s is tilted by %.3g rad from the normal of the plane of the "
                          "periodic ones; a two-dimensional cell needs it normal within %.0e rad",
                          axis_name(axis), plane::tilt(cell, axis), plane::max_normal_angle);
            throw py::value_error(text);
        }
        case plane::Status::bad_tol: throw py::value_error("tol must be a finite positive number");
        case plane::Status::no_reduction: throw py::value_error("cell could not be reduced");
        case plane::Status::bad_operations:
            throw py::value_error("the symmetry search returned layer operations that are no symmetry of the plane lattice");
        case plane::Status::ok: break;
    }
    throw py::value_error("cell could not be classified");
}

std::vector<std::pair<std::string, double>> parameters_of(const plane::Result& r) {
    switch (r.code) {
        case 100: case 103: return {{"a", r.a}};
        case 101: return {{"a", r.a}, {"b", r.b}};
        case 102: return {{"a", r.a}, {"alpha", r.alpha}};
        default: return {{"a", r.a}, {"b", r.b}, {"alpha", r.alpha}};
    }
}

Classification record(const plane::Result& r, const Matrix3& cell, int axis, double tol) {
    const plane::Table* t = plane::table(r.code);
    Classification c;
    c.code = r.code;
    c.variant = t->name;
    c.bravais = t->bravais;
    c.parameters = parameters_of(r);
    c.row = {static_cast<float>(r.code), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (const auto& p : c.parameters) {
        if (p.first == "a") c.row[1] = static_cast<float>(p.second);
        if (p.first == "b") c.row[2] = static_cast<float>(p.second);
        if (p.first == "alpha") c.row[5] = static_cast<float>(p.second);
    }
    c.cell = cell;
    c.primitive = r.to_primitive * cell;
    const double height = cell.row(axis).norm();
    c.rotation = plane::best_rotation(plane::standard_cell(r.code, r.a, r.b, r.alpha, height), c.primitive);
    c.transformation = r.to_cell;
    const plane::Points k = plane::special_points(r.code, r.a, r.b, r.alpha);
    c.points = k * r.to_cell.cast<double>().transpose();
    c.labels = t->labels;
    c.tol = tol;
    c.pbc = {true, true, true};
    c.pbc[static_cast<std::size_t>(axis)] = false;
    return c;
}

py::array_t<double> float_array(const py::handle& obj, const char* name) {
    if (obj.is_none()) throw py::type_error(std::string(name) + " must be an array of real numbers, not None");
    py::module_ np = py::module_::import("numpy");
    try {
        return np.attr("array")(obj, py::arg("dtype") = np.attr("float64")).cast<py::array_t<double>>();
    } catch (py::error_already_set& e) {
        e.restore();
        conversion_error((std::string(name) + " must be an array of real numbers").c_str());
    }
}

// The layer group of the atoms (positions (n, 3), species (n,)), or nothing.
std::optional<SymmetryDataset> layer_dataset(const Matrix3& cell, const py::array_t<double>& positions,
                                             const py::array_t<int>& species, int axis, double symprec) {
    const auto p = positions.unchecked<2>();
    const auto z = species.unchecked<1>();
    std::vector<crystal::Vec3> x;
    std::vector<int> labels;
    for (py::ssize_t i = 0; i < p.shape(0); ++i) {
        x.emplace_back(p(i, 0), p(i, 1), p(i, 2));
        labels.push_back(z(i));
    }
    return search_layer(cell, x, labels, axis, symprec);
}

Classification classify_layer(const Matrix3& cell, int axis, const py::handle& positions, const py::handle& numbers,
                              double tol, double symprec) {
    py::module_ np = py::module_::import("numpy");
    py::array_t<double> pos = float_array(positions, "positions");
    if (pos.ndim() != 2 || pos.shape(1) != 3) throw py::value_error("positions must have shape (n, 3)");
    py::array num;
    try {
        num = np.attr("asarray")(numbers);
    } catch (py::error_already_set& e) {
        e.restore();
        conversion_error("numbers must be an array of integers");
    }
    if (num.ndim() != 1) throw py::value_error("numbers must have shape (n,)");
    if (num.shape(0) != pos.shape(0)) {
        throw py::value_error("positions and numbers differ in length: " + std::to_string(pos.shape(0)) + " and " +
                              std::to_string(num.shape(0)));
    }
    if (pos.shape(0) == 0) throw py::value_error("positions and numbers are empty");
    if (!py::bool_(np.attr("all")(np.attr("isfinite")(pos)))) throw py::value_error("positions have non-finite entries");
    const char kind = py::str(num.attr("dtype").attr("kind")).cast<std::string>()[0];
    if (kind != 'i' && kind != 'u') throw py::type_error("numbers must be integers");
    {  // the lattice itself must be acceptable before the search sees it
        plane::Result probe;
        const plane::Status s = plane::classify(cell, axis, tol, probe);
        if (s != plane::Status::ok) refuse(s, cell, axis);
    }
    py::array_t<int> species = np.attr("asarray")(num, py::arg("dtype") = np.attr("intc")).cast<py::array_t<int>>();
    {  // as in three dimensions: no search where two atoms are closer than symprec
        std::vector<crystal::Vec3> x;
        const auto p = pos.unchecked<2>();
        for (py::ssize_t i = 0; i < p.shape(0); ++i) x.emplace_back(p(i, 0), p(i, 1), p(i, 2));
        const crystal::Pair pair = crystal::close_pair(cell, x, symprec);
        if (pair.i >= 0) {
            throw py::value_error("no symmetry search for this structure (symprec=" + number_text(symprec) + "): atoms " +
                                  std::to_string(pair.i) + " and " + std::to_string(pair.j) + " are " +
                                  number_text(pair.distance) + " apart, closer than symprec");
        }
    }
    const std::optional<SymmetryDataset> dataset = layer_dataset(cell, pos, species, axis, symprec);
    if (!dataset) {
        throw py::value_error("the symmetry search found no layer group for this structure (symprec=" +
                              py::repr(py::float_(symprec)).cast<std::string>() + ")");
    }
    const int layergroup = dataset->number;
    const int pi = axis == 0 ? 1 : 0, pj = axis == 2 ? 1 : 2;  // the periodic rows

    // The crystal's primitive plane lattice from its pure translations.
    std::vector<Eigen::RowVector2d> pure;
    for (const crystal::Operation& op : dataset->ops) {
        if (op.rotation == crystal::IMat3::Identity()) pure.emplace_back(op.translation(pi), op.translation(pj));
    }
    const std::int64_t den = 2 * 3 * 4 * 5 * static_cast<std::int64_t>(pos.shape(0));
    Eigen::Matrix2d basis;
    if (!plane::primitive_basis(pure, den, basis)) {
        throw py::value_error("the symmetry search returned an inconsistent layer dataset");
    }
    std::vector<crystal::Operation> prim_ops = dataset->ops;
    if (std::fabs(std::fabs(basis.determinant()) - 1) > 1e-9) {
        // a supercell: its own rotations keep only its lattice, so the search is asked again
        // about the primitive cell with the atoms folded into it
        Eigen::Matrix3d to_prim = Eigen::Matrix3d::Zero();
        to_prim(axis, axis) = 1;
        const int idx[2] = {pi, pj};
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) to_prim(idx[a], idx[b]) = basis(a, b);
        }
        const Matrix3 primitive = to_prim * cell;
        plane::Layer atoms;
        auto p = pos.unchecked<2>();
        auto z = species.unchecked<1>();
        for (py::ssize_t i = 0; i < p.shape(0); ++i) {
            atoms.positions.emplace_back(p(i, 0), p(i, 1), p(i, 2));
            atoms.species.push_back(z(i));
        }
        const plane::Layer kept = plane::fold(atoms, primitive, to_prim.inverse(), axis, symprec);
        const py::ssize_t m = static_cast<py::ssize_t>(kept.positions.size());
        py::array_t<double> kept_positions({m, py::ssize_t{3}});
        py::array_t<int> kept_numbers(m);
        auto kp = kept_positions.mutable_unchecked<2>();
        auto kn = kept_numbers.mutable_unchecked<1>();
        for (py::ssize_t j = 0; j < m; ++j) {
            const std::size_t u = static_cast<std::size_t>(j);
            for (int k = 0; k < 3; ++k) kp(j, k) = kept.positions[u](k);
            kn(j) = kept.species[u];
        }
        const std::optional<SymmetryDataset> again = layer_dataset(primitive, kept_positions, kept_numbers, axis, symprec);
        if (!again) throw py::value_error("the symmetry search returned an inconsistent layer dataset");
        prim_ops = again->ops;
    }
    // the rotations' in-plane parts acting on the rows of the (primitive) basis
    std::vector<plane::IMat2> ops;
    for (const crystal::Operation& op : prim_ops) {
        const crystal::IMat3& r = op.rotation;
        plane::IMat2 w;
        w << r(pi, pi), r(pj, pi), r(pi, pj), r(pj, pj);
        ops.push_back(w);
    }
    plane::Result r;
    const plane::Status s = plane::classify(cell, axis, basis, ops, tol, r);
    if (s != plane::Status::ok) refuse(s, cell, axis);
    Classification c = record(r, cell, axis, tol);
    c.layergroup = layergroup;
    c.symprec = symprec;
    return c;
}

}  // namespace

std::optional<int> aperiodic_axis(const py::handle& pbc) {
    if (pbc.is_none()) return std::nullopt;
    const char* wanted = "pbc must be three booleans";
    if (py::isinstance<py::str>(pbc)) throw py::type_error(wanted);
    std::vector<bool> flags;
    for (const py::object& item : first_items(pbc, 3, wanted)) flags.push_back(truth_argument(item, wanted));  // at most 4
    if (flags.size() != 3) {
        throw py::value_error("pbc must be three booleans, got " + (flags.size() > 3 ? std::string("more") : std::to_string(flags.size())));
    }
    int periodic = 0, axis = -1;
    for (int i = 0; i < 3; ++i) {
        if (flags[static_cast<std::size_t>(i)]) ++periodic;
        else axis = i;
    }
    if (periodic == 3) return std::nullopt;
    if (periodic != 2) {
        throw py::value_error("pbc must leave exactly one axis non-periodic (a slab or monolayer); got " +
                              std::to_string(3 - periodic) + " non-periodic axes");
    }
    return axis;
}

Classification classify_plane(const Matrix3& cell, int axis, const py::handle& positions, const py::handle& numbers,
                              double tol, double symprec) {
    if (!(std::isfinite(tol) && tol > 0)) throw py::value_error("tol must be a finite positive number");
    if (positions.is_none()) {
        plane::Result r;
        const plane::Status s = plane::classify(cell, axis, tol, r);
        if (s != plane::Status::ok) refuse(s, cell, axis);
        return record(r, cell, axis, tol);
    }
    return classify_layer(cell, axis, positions, numbers, tol, symprec);
}

bool plane_path(double p0, std::vector<std::vector<std::string>>& out) {
    int code = 0;
    if (!plane::plane_code(p0, code)) return false;
    out = plane::table(code)->path;
    return true;
}

py::tuple plane_zone(const Classification& c) {
    // seen from the side the cell's own non-periodic vector points to
    Matrix3 seen = c.primitive;
    for (int axis = 0; axis < 3; ++axis) {
        if (!c.pbc[static_cast<std::size_t>(axis)]) seen.row(2) = c.cell.row(axis);
    }
    const plane::Points v = plane::zone(seen);
    std::vector<int> face(static_cast<std::size_t>(v.rows()));
    for (std::size_t i = 0; i < face.size(); ++i) face[i] = static_cast<int>(i);
    py::list faces;
    faces.append(py::cast(face));
    return py::make_tuple(py::cast(Eigen::MatrixXd(v)), faces);
}

void bind_plane(py::module_& m) {
    m.def(
        "vacuum_axis",
        [](const py::object& cell, const py::object& positions) -> std::optional<int> {
            py::array_t<double> c = float_array(cell, "cell");
            if (c.ndim() != 2 || c.shape(0) != 3 || c.shape(1) != 3) throw py::value_error("cell must have shape (3, 3)");
            py::array_t<double> p = float_array(positions, "positions");
            if (p.ndim() != 2 || p.shape(1) != 3) throw py::value_error("positions must have shape (n, 3)");
            auto r = p.unchecked<2>();
            plane::Points x(p.shape(0), 3);
            for (py::ssize_t i = 0; i < p.shape(0); ++i) {
                for (int k = 0; k < 3; ++k) x(i, k) = r(i, k);
            }
            if (!x.allFinite()) throw py::value_error("positions have non-finite entries");
            auto cr = c.unchecked<2>();
            plane::Mat3 m;
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < 3; ++k) m(i, k) = cr(i, k);
            }
            const int axis = plane::vacuum_axis(m, x);
            if (axis < 0) return std::nullopt;
            return axis;
        },
        py::arg("cell"), py::arg("positions"),
        "The axis (0, 1 or 2) across which the atoms (fractional positions (n, 3) in cell) leave a "
        "vacuum gap: more than half the cell's height along it, and more than twice as wide as the "
        "widest gap along the other axes; None when none does." R"doc(

Parameters
----------
cell : array_like of shape (3, 3)
    Rows the lattice vectors.
positions : array_like of shape (n, 3)
    Fractional coordinates of the atoms.

Returns
-------
int or None
    0, 1 or 2, the axis across the vacuum; None when no axis has such a gap.

Raises
------
ValueError
    For a wrong shape or non-finite positions.
TypeError
    For entries that are no real numbers.

Examples
--------
>>> import vorzi
>>> cell = [[3.0, 0, 0], [0, 3.0, 0], [0, 0, 20.0]]
>>> vorzi.vacuum_axis(cell, [[0, 0, 0.45], [0.5, 0.5, 0.55]])
2
>>> print(vorzi.vacuum_axis(cell, [[0, 0, 0], [0.5, 0.5, 0.25], [0, 0, 0.5], [0.5, 0.5, 0.75]]))
None)doc");
}

}  // namespace vorzi
