// The crystal's classification, end to end, around one symmetry search: the cell the
// search sees (reduced, its atoms folded onto the primitive cell of their translations),
// then the primitive lattice, the crystal's point group on it, the metric it implies, the
// lattice's classification of that ideal cell and the setting the crystal fixes.
#include <cmath>
#include <cstdlib>

#include <Eigen/Dense>

#include "crystal.h"

namespace crystal {

namespace {

// The reduced cell is searched where the caller's is more skewed than it by this factor
// (in the product of the lengths over the volume).
constexpr double skew_factor = 2;
// The idealized metric is exactly symmetric to rounding: the lattice's decisions on it
// (its symmetry beyond the crystal's, the variant's boundaries) use this tolerance.
constexpr double ideal_tol = 1e-9;
// The change to the caller's cell is an integer matrix to rounding; entries are small.
constexpr double max_entry = 1e9;

}  // namespace

Prepared prepare(const Mat3& cell, const std::vector<Vec3>& positions, const std::vector<std::int64_t>& species,
                 const Eigen::MatrixXd& moments, double symprec) {
    Prepared p;
    IMat3& m = p.to_reduced;
    p.status = reduce(cell, m);
    if (p.status != lattice::Status::ok) return p;
    // The search reduces moderately skewed cells itself, and its time depends on the basis
    // it is given: the reduced basis replaces the caller's only where it is much less skewed.
    if (!(orthogonality_defect(cell) > skew_factor * orthogonality_defect(m.cast<double>() * cell))) {
        m = IMat3::Identity();
    }
    p.cell = m.cast<double>() * cell;
    const Eigen::Matrix3d to_reduced = lattice::unimodular_inverse(m).cast<double>();
    p.positions.reserve(positions.size());
    for (const Vec3& x : positions) p.positions.push_back(x * to_reduced);
    p.labels = split_by_moment(species, moments, moment_tol);
    // Atoms closer than symprec are one site for the search, which would then describe
    // another crystal: the search is not run.
    p.pair = close_pair(p.cell, p.positions, symprec);
    if (p.pair.i >= 0) return p;
    // The search on the primitive cell of the pure translations where the cell holds
    // several lattice points (a supercell, a centred conventional cell): the search's time
    // grows faster than the atoms, the fold is linear in them.
    Folded f;
    IMat3 r;  // the primitive cell reduced: r @ f.cell
    if (!fold_primitive(p.cell, p.positions, p.labels, symprec, f) || f.h == f.denominator * IMat3::Identity() ||
        reduce(f.cell, r) != lattice::Status::ok) {
        p.search_cell = p.cell;
        p.search_positions = p.positions;
        p.search_labels = p.labels;
        return p;
    }
    p.search_cell = r.cast<double>() * f.cell;
    const Eigen::Matrix3d r_inv = lattice::unimodular_inverse(r).cast<double>();
    p.search_positions.reserve(f.positions.size());
    for (const Vec3& x : f.positions) p.search_positions.push_back(x * r_inv);
    p.search_labels = std::move(f.labels);
    // primitive = F @ cell; fractions x_cell = F^T x_primitive (columns)
    p.folded_to = (r * f.h).cast<double>().transpose() / static_cast<double>(f.denominator);
    return p;
}

Dataset unfold(const Prepared& p, const Dataset& d) {
    if (!p.folded_to) return d;
    // The pure translations are those of the fold, with any more the search found on the
    // primitive cell.
    const Eigen::Matrix3d& to_cell = *p.folded_to;
    Dataset out;
    out.number = d.number;
    out.hall = d.hall;
    out.rotations = d.rotations;
    out.to_standard = d.to_standard * to_cell.inverse();
    for (int i = 0; i < 3; ++i) out.ops.push_back({IMat3::Identity(), to_cell.col(i)});
    for (const Operation& op : d.ops) {
        if (op.rotation == IMat3::Identity()) out.ops.push_back({op.rotation, to_cell * op.translation});
    }
    return out;
}

Outcome finish(const Mat3& cell, const std::vector<std::int64_t>& species, const Eigen::MatrixXd& moments,
               const Prepared& p, const Dataset& searched) {
    Outcome out;
    const Dataset dataset = unfold(p, searched);
    out.number = dataset.number;
    const IMat3& m = p.to_reduced;
    const IMat3 m_inv = lattice::unimodular_inverse(m);
    const std::int64_t den = translation_denominator(p.positions.size());
    IMat3 h;
    std::vector<IMat3> ops;
    if (!primitive_lattice(dataset.ops, den, h)) {
        out.error = "the symmetry search returned an inconsistent dataset: its pure translations make no lattice";
        return out;
    }
    if (!point_group(dataset.rotations, dataset.to_standard, h, den, ops)) {
        out.error = "the symmetry search returned an inconsistent dataset: a rotation of its standard setting is no "
                    "operation of the primitive lattice";
        return out;
    }
    // The primitive cell (h / den) @ reduced and the crystal's metric on it.
    const Mat3 primitive0 = (h.cast<double>() / static_cast<double>(den)) * p.cell;
    const Ideal ideal = idealize(primitive0, ops);
    lattice::Result& r = out.result;
    out.status = lattice::classify(ideal.cell, ideal_tol, r, {ops.data(), static_cast<int>(ops.size())});
    if (out.status != lattice::Status::ok) return out;
    // Of the lattice's equivalent standard cells, one the crystal fixes; the atoms in
    // fractions of primitive0 are x @ den h^-1.
    const Atoms atoms{p.positions, static_cast<double>(den) * h.cast<double>().inverse(), species, moments, p.labels};
    r.to_primitive = crystal_setting(r.bravais, r.to_primitive, ideal.cell, ops, atoms);
    // primitive = (q / den) @ reduced with q = to_primitive h; reduced = den q^-1 @ primitive
    // and cell = m^-1 @ reduced.
    const IMat3 q = r.to_primitive * h;
    const Eigen::Matrix3d to_reduced_real = static_cast<double>(den) * q.cast<double>().inverse();
    IMat3 to_cell;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double x = std::nearbyint(to_reduced_real(i, j));
            if (!(std::fabs(x) < max_entry)) {  // NaN too: never converted
                out.error = "the symmetry search returned an inconsistent dataset: no integer change of cell";
                return out;
            }
            to_cell(i, j) = static_cast<std::int64_t>(x);
        }
    }
    out.to_cell = m_inv * to_cell;
    out.primitive = (IMat3(q * m).cast<double>() / static_cast<double>(den)) * cell;
    out.strain = ideal.strain;
    out.ideal = ideal.cell;
    out.ops = std::move(ops);
    out.h = h;
    out.den = den;
    out.to_standard = dataset.to_standard;
    return out;
}

bool conventional_cell(const Outcome& o, const Prepared& p, const std::vector<std::int64_t>& species,
                       const Eigen::MatrixXd& moments, const Eigen::Matrix3d& centring, lattice::Bravais bravais,
                       Eigen::Matrix3d& k, std::string& error) {
    // The standard rows are to_standard^-T @ p.cell, and p.cell = den h^-1 @ primitive0.
    const Eigen::Matrix3d h_inv = o.h.cast<double>().inverse();
    const Eigen::Matrix3d k0 = o.to_standard.inverse().transpose() * (static_cast<double>(o.den) * h_inv);
    const Eigen::Matrix3d t_real = centring * k0;
    IMat3 t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double x = std::nearbyint(t_real(i, j));
            if (!(std::fabs(t_real(i, j) - x) < 1e-6 && std::fabs(x) < max_entry)) {
                error = "the symmetry search's standard setting is no cell of the crystal's lattice";
                return false;
            }
            t(i, j) = static_cast<std::int64_t>(x);
        }
    }
    if (std::fabs(std::fabs(t.cast<double>().determinant()) - 1) > 1e-9) {
        error = "the symmetry search's standard setting is no cell of the crystal's lattice";
        return false;
    }
    const Atoms atoms{p.positions, static_cast<double>(o.den) * h_inv, species, moments, p.labels};
    const IMat3 chosen = crystal_setting(bravais, t, o.ideal, o.ops, atoms);
    k = centring.inverse() * chosen.cast<double>();
    return true;
}

}  // namespace crystal
