// The conventions beside the default one: the record of a crystal (or of a bare lattice,
// through the symmorphic group of its holohedry) in the convention's standardized cell,
// given in the caller's cell like the default convention's.
#include "conventions.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "../conventions/conventions.h"
#include "../lattice/lattice.h"
#include "record.h"
#include "structures.h"

namespace py = pybind11;

namespace vorzi {

namespace {

constexpr double pi = 3.14159265358979323846;
// Entries below 1e9 keep the cast to a 64-bit integer in range, and a product of two such 3x3
// matrices, at most 3e18 per entry, does not overflow either.
constexpr double max_entry = 1e9;
// A rational change between two primitive cells is an integer matrix within this.
constexpr double integer_tol = 1e-6;
// The one-atom search of a bare lattice's ideal cell: symprec this fraction of its scale.
constexpr double lattice_symprec = 1e-5;

// Rounds m entry by entry and returns false at the first one that is too far from an integer or
// too large; out is then only partly written, so it may be used only after true.
bool to_integer(const Eigen::Matrix3d& m, IntMatrix3& out) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double x = std::nearbyint(m(i, j));
            // The negated form also refuses NaN, for which both comparisons are false.
            if (!(std::fabs(m(i, j) - x) < integer_tol && std::fabs(x) < max_entry)) return false;
            out(i, j) = static_cast<std::int64_t>(x);
        }
    }
    return true;
}

// The lattice of a group's standard setting, as the crystal's setting names it (A as C).
lattice::Bravais bravais_of_group(int n, char centre) {
    using B = lattice::Bravais;
    // The bounds 2, 15, 74, 142 and 194 are the last space group numbers of the triclinic,
    // monoclinic, orthorhombic, tetragonal and trigonal/hexagonal ranges. The tests run in
    // ascending order, so each one relies on those before it.
    if (n <= 2) return B::aP;
    if (n <= 15) return centre == 'P' ? B::mP : B::mC;
    if (n <= 74) return centre == 'P' ? B::oP : centre == 'F' ? B::oF : centre == 'I' ? B::oI : B::oC;
    if (n <= 142) return centre == 'P' ? B::tP : B::tI;
    if (n <= 194) return centre == 'R' ? B::hR : B::hP;
    return centre == 'P' ? B::cP : centre == 'F' ? B::cF : B::cI;
}

// The conventional cell of lattice parameters (degrees) in the usual orientation: a along
// x, b in the xy plane.
Matrix3 cell_of_parameters(double a, double b, double c, double alpha, double beta, double gamma) {
    const double ca = std::cos(alpha * pi / 180), cb = std::cos(beta * pi / 180), cg = std::cos(gamma * pi / 180);
    const double sg = std::sin(gamma * pi / 180);
    // From b.c = |b||c| cos(alpha) with b = (cg, sg, 0) per unit length: cb * cg + y * sg = ca.
    // For 90, 90, 120 degrees y is 0 and c lies along z. gamma must not be 0 or 180, where sg
    // vanishes.
    const double y = (ca - cb * cg) / sg;
    Matrix3 m;
    // The rows are the cell vectors. Rounding can push the squared height of a nearly flat cell
    // just below zero, and the clamp keeps the root from becoming NaN.
    m << a, 0, 0, b * cg, b * sg, 0, c * cb, c * y, c * std::sqrt(std::max(0.0, 1 - cb * cb - y * y));
    return m;
}

double angle(const Eigen::RowVector3d& x, const Eigen::RowVector3d& y) {
    const double cosine = x.dot(y) / (x.norm() * y.norm());
    // Rounding can leave the cosine of parallel vectors slightly beyond 1, where acos would give
    // NaN.
    return std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180 / pi;
}

// The order a, b, c, alpha, beta, gamma is fixed: standard_primitive and check_convention_state
// read the values by position, not by name.
std::vector<std::pair<std::string, double>> conventional_parameters(const Matrix3& c) {
    return {{"a", c.row(0).norm()},
            {"b", c.row(1).norm()},
            {"c", c.row(2).norm()},
            {"alpha", angle(c.row(1), c.row(2))},
            {"beta", angle(c.row(0), c.row(2))},
            {"gamma", angle(c.row(0), c.row(1))}};
}

// Every value but hpkot goes to the Bradley-Cracknell rule, sc included, so sc has to be dealt
// with before this call. On false the choice is not to be used.
bool apply_rule(Convention convention, const conventions::Standard& s, conventions::Choice& ch, std::string& error) {
    return convention == Convention::hpkot ? conventions::hpkot(s, ch, error)
                                           : conventions::bradley_cracknell(s, ch, error);
}

// The convention's primitive cell of the parameters in the usual orientation: the rule's
// change from its conventional cell to its primitive one, applied to that cell rebuilt.
Matrix3 standard_primitive(const conventions::Choice& ch, const Matrix3& given) {
    // to_primitive acts on the cell that was handed to the rule, so given must be that same cell.
    // Multiplying by the inverse of the rule's own conventional cell re-expresses the primitive
    // vectors on it, which lets d be applied to the rebuilt cell.
    const Eigen::Matrix3d d = ch.to_primitive * Eigen::Matrix3d(given) * Eigen::Matrix3d(ch.conventional).inverse();
    const std::vector<std::pair<std::string, double>> p = conventional_parameters(ch.conventional);
    return d * cell_of_parameters(p[0].second, p[1].second, p[2].second, p[3].second, p[4].second, p[5].second);
}

// k @ to_cell^T for each point.
Points in_cell(const std::vector<conventions::Vec3>& k, const IntMatrix3& to_cell) {
    Points p(static_cast<Eigen::Index>(k.size()), 3);
    const Eigen::Matrix3d t = to_cell.cast<double>();
    // A component of k belongs to one cell vector and changes as that vector does: with (1, 1, 0)
    // as the first row of to_cell, k = (0.5, 0.25, 0) gets the first component 0.75.
    for (std::size_t i = 0; i < k.size(); ++i) p.row(static_cast<Eigen::Index>(i)) = k[i] * t.transpose();
    return p;
}

// The symmorphic group of a Bravais lattice's holohedry, by its symbol.
int holohedry_group(const std::string& bravais) {
    static const std::pair<const char*, int> table[] = {{"cP", 221}, {"cF", 225}, {"cI", 229}, {"tP", 123}, {"tI", 139},
                                                        {"oP", 47},  {"oF", 69},  {"oI", 71},  {"oC", 65},  {"hP", 191},
                                                        {"hR", 166}, {"mP", 10},  {"mC", 12},  {"aP", 2}};
    for (const auto& entry : table) {
        if (bravais == entry.first) return entry.second;
    }
    // Zero is no space group number; check_convention_state uses it to recognise an unknown
    // symbol.
    return 0;
}

}  // namespace

// The match is exact and case-sensitive. A non-string raises TypeError and an unknown name
// ValueError, so the two mistakes stay distinct in Python.
Convention convention_argument(const py::handle& convention) {
    if (!PyUnicode_Check(convention.ptr())) throw py::type_error("convention must be a str: 'sc', 'hpkot' or 'bc'");
    const std::string name = convention.cast<std::string>();
    if (name == "sc") return Convention::sc;
    if (name == "hpkot") return Convention::hpkot;
    if (name == "bc") return Convention::bc;
    throw py::value_error("convention must be 'sc', 'hpkot' or 'bc', got " + py::repr(convention).cast<std::string>());
}

const char* convention_name(Convention c) { return c == Convention::sc ? "sc" : c == Convention::hpkot ? "hpkot" : "bc"; }

// Builds the record from a finished search: s, w and o must belong to the same crystal. The ideal
// cell decides the type and parameters, while the primitive cell is taken from the caller's own
// cell, and the rotation is fitted between the two. Failures surface as ValueError.
Classification convention_record(Convention convention, bool time_reversal, const Structure& s,
                                 const CrystalSearch& w, const crystal::Outcome& o, double tol, double symprec) {
    const int number = o.number;
    const char centre = conventions::centring(number);
    const Eigen::Matrix3d centring = conventions::centring_matrix(centre);
    Eigen::Matrix3d k;
    std::string error;
    if (!crystal::conventional_cell(o, w.prepared, s.species, s.moments, centring, bravais_of_group(number, centre), k,
                                    error)) {
        throw py::value_error(error);
    }
    conventions::Standard st;
    // Rows of k give the conventional vectors on the ideal primitive cell, so the rule sees the
    // symmetrized cell and not the caller's slightly strained one.
    st.conventional = k * Eigen::Matrix3d(o.ideal);
    st.number = number;
    st.time_reversal = time_reversal;
    conventions::Choice ch;
    if (!apply_rule(convention, st, ch, error)) throw py::value_error(error);
    // The convention's primitive cell G @ ideal (G integer), and so G (h / den) m @ cell in
    // the caller's cell; cell = to_cell @ primitive.
    IntMatrix3 g, q, to_cell;
    // Halves or thirds from the centring must cancel here. For a body-centred k with rows (0,1,1),
    // (1,0,1), (1,1,0), the to_primitive row (-1/2, 1/2, 1/2) gives (1, 0, 0).
    if (!to_integer(ch.to_primitive * k, g)) {
        throw py::value_error("the convention's primitive cell is no primitive cell of the crystal");
    }
    q = g * o.h;
    const IntMatrix3& m = w.prepared.to_reduced;
    const double den = static_cast<double>(o.den);
    // The primitive cell is (q / den) @ reduced, so the reduced cell is den q^-1 @ primitive. With
    // den = 2 and q = diag(1, 2, 2) this is diag(2, 1, 1): the first reduced vector spans two
    // primitive ones.
    if (!to_integer(den * q.cast<double>().inverse(), to_cell)) {
        throw py::value_error("the convention's primitive cell is no primitive cell of the crystal");
    }
    // So far to_cell leads to the reduced cell m @ cell; the inverse of m carries it on to the
    // caller's cell.
    to_cell = lattice::unimodular_inverse(m) * to_cell;

    Classification c;
    c.code = ch.code;
    c.variant = ch.variant;
    c.bravais = ch.bravais;
    c.parameters = conventional_parameters(ch.conventional);
    c.cell = s.cell;
    // The product q * m stays in integers and is divided by den only at the end, so the change of
    // cell adds no rounding of its own before that.
    c.primitive = (IntMatrix3(q * m).cast<double>() / den) * s.cell;
    c.rotation = best_rotation(standard_primitive(ch, st.conventional), c.primitive);
    c.transformation = to_cell;
    c.points = in_cell(ch.points, to_cell);
    c.labels = ch.labels;
    c.path = ch.path;
    c.convention = convention_name(convention);
    c.time_reversal = time_reversal;
    c.tol = tol;
    c.spacegroup = number;
    c.symprec = symprec;
    c.strain = o.strain;
    return c;
}

// Puts a single atom on the lattice's standard cell, runs the crystal search on it, and carries
// the resulting record back to c's cell and orientation.
Classification lattice_in_convention(const Classification& c, Convention convention, bool time_reversal) {
    lattice::Result r;
    const lattice::Status status = lattice::classify(c.cell, c.tol, r);
    if (status != lattice::Status::ok) refuse(status);
    Structure one;
    one.cell = lattice::standard_cell(r);
    // One atom at the origin leaves the full point symmetry of the lattice in place, so the group
    // found is the symmorphic one of the holohedry.
    one.positions.emplace_back(0.0, 0.0, 0.0);
    one.species.push_back(0);
    one.moments.resize(1, 0);
    // The cube root of the volume is a length, so symprec follows the units of the cell: a volume
    // of 64 gives a scale of 4 and a symprec of 4e-5.
    const double scale = std::cbrt(std::fabs(one.cell.determinant()));
    const double symprec = lattice_symprec * scale;
    CrystalSearch w;
    // The order matters: the search works on what the preparation left in w, and finish reads both
    // w.prepared and w.dataset.
    prepare_crystal(one, symprec, w);
    search_crystal_of(w, symprec);
    const crystal::Outcome o = crystal::finish(one.cell, one.species, one.moments, w.prepared, *w.dataset);
    if (!o.error.empty()) throw py::value_error(o.error);
    if (o.status != lattice::Status::ok) refuse(o.status);
    Classification in_standard = convention_record(convention, time_reversal, one, w, o, c.tol, symprec);
    // The standard cell is c's primitive cell, rotated: standard = T @ P and c.primitive =
    // standard @ c.rotation^T, so the convention's primitive cell is T^-1 @ c.primitive.
    const IntMatrix3& t = in_standard.transformation;
    Classification out = std::move(in_standard);
    out.cell = c.cell;
    out.primitive = lattice::unimodular_inverse(t).cast<double>() * c.primitive;
    // With the convention's standard cell S and the inner rotation Q, the primitive cell is S @
    // Q^T in the standard frame and S @ Q^T @ R^T = S @ (R Q)^T in the caller's, R being
    // c.rotation.
    out.rotation = c.rotation * out.rotation;
    // The points refer to the standard cell, which is c's primitive one, so c's own transformation
    // takes them to c.cell.
    out.points = out.points * c.transformation.cast<double>().transpose();
    out.transformation = c.transformation * t;
    // These three describe the one-atom helper crystal, not the lattice. Without a space group,
    // check_convention_state falls back on the holohedry's.
    out.spacegroup.reset();
    out.symprec.reset();
    out.strain.reset();
    return out;
}

// Runs the rule again on the stored parameters and compares the outcome with the stored fields,
// raising ValueError at the first mismatch. Everything in c but the points must be filled in
// beforehand; c.points is set here.
void check_convention_state(Classification& c, const py::handle& points) {
    const auto bad = [](const std::string& field, const std::string& what) {
        throw py::value_error("Classification state: " + field + " " + what);
    };
    if (c.parameters.size() != 6) bad("parameters", "must be a, b, c, alpha, beta, gamma");
    const Matrix3 conventional = cell_of_parameters(c.parameters[0].second, c.parameters[1].second, c.parameters[2].second,
                                                    c.parameters[3].second, c.parameters[4].second, c.parameters[5].second);
    conventions::Standard st;
    st.conventional = conventional;
    st.number = c.spacegroup ? *c.spacegroup : holohedry_group(c.bravais);
    st.time_reversal = c.time_reversal;
    conventions::Choice ch;
    std::string error;
    const Convention convention = c.convention == "hpkot" ? Convention::hpkot : Convention::bc;
    // A number of 0 stops before the rule is run.
    if (st.number == 0 || !apply_rule(convention, st, ch, error)) bad("code", "is not a type of the convention's rule");
    if (ch.code != c.code) bad("code", "is not the type of the parameters and space group");
    if (ch.variant != c.variant) bad("variant", "is not the variant of the code");
    if (ch.bravais != c.bravais) bad("bravais", "is not the Bravais lattice of the code");
    if (ch.labels != c.labels) bad("labels", "are not the labels of the variant");
    if (ch.path != c.path) bad("path", "is not the path of the variant");
    const Points expected = in_cell(ch.points, c.transformation);
    const RealArray a = real_array(points, "Classification state: points");
    // The shape has to be settled first, because the unchecked view below does not test its
    // indices.
    if (a.ndim() != 2 || a.shape(0) != expected.rows() || a.shape(1) != 3) bad("points", "must have one row per label");
    auto r = a.unchecked<2>();
    Points p(expected.rows(), 3);
    for (Eigen::Index i = 0; i < p.rows(); ++i) {
        for (Eigen::Index j = 0; j < 3; ++j) p(i, j) = r(i, j);
    }
    // The tolerance is absolute up to 1 and relative beyond: a largest coordinate of 25 allows a
    // difference of 2.5e-6.
    const double scale = std::max(1.0, expected.cwiseAbs().maxCoeff());
    if (!p.allFinite() || !((p - expected).cwiseAbs().maxCoeff() <= 1e-7 * scale)) {
        bad("points", "are not the variant's points in the cell's basis");
    }
    // The values passed in are kept, not the recomputed ones, so restoring a record does not shift
    // its points by rounding.
    c.points = p;
    {  // primitive == standard @ rotation.T within the strain that tol allows
        const Matrix3 standard = standard_primitive(ch, conventional);
        const double size = c.primitive.cwiseAbs().maxCoeff();
        const double miss = (standard * c.rotation.transpose() - c.primitive).cwiseAbs().maxCoeff();
        // A bare lattice has no strain and is held to tol alone; for a crystal the larger of the
        // two counts.
        const double strain = std::max(c.tol, c.strain.value_or(0.0));
        // With a strain of 1e-5 and a largest entry of 5 the allowed miss is about 2e-4. The 1e-9
        // leaves room for rounding when the strain is zero, and the negated comparison refuses
        // NaN.
        if (!(miss <= (4 * strain + 1e-9) * size)) bad("primitive", "is not the standard cell of the parameters, rotated");
    }
}

}  // namespace vorzi
