// The tables of Bradley and Cracknell (The Mathematical Theory of Symmetry in Solids, 1972,
// Table 3.6 and Figs. 3.2-3.15): the 22 Brillouin zones of the 14 Bravais lattices, each
// with its special points and a path through them, and the rule that picks the zone from
// the space group and the standardized conventional cell.
//
// Each type's points are constant fractions of the reciprocal basis of one primitive cell,
// written as a rational matrix of the conventional cell; a type is chosen by the lattice's
// centring and, where one Bravais lattice has several zone shapes, by the inequality of the
// cell's parameters that decides which points are faces of the zone. Three further steps
// keep every point in or on the zone (the zone being the Wigner-Seitz cell of the
// reciprocal lattice):
//   - triclinic: the reciprocal basis is Selling reduced (an obtuse superbase), so that its
//     seven half-vectors are the centres of the zone's faces;
//   - primitive monoclinic: the cell is reduced in the plane normal to the unique axis b,
//     with an acute angle between a and c (an obtuse one between a* and c*), for the same
//     reason;
//   - centred monoclinic: the cell takes the acute angle too; a point that still lies
//     outside the zone (Y and M, where b is short beside a sin(beta)) is given as the point
//     equivalent to it, less a reciprocal lattice vector, that lies in the zone.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <Eigen/LU>

#include "conventions.h"

namespace conventions {
namespace {

struct Row {
    const char* label;
    double k1, k2, k3;
};

// One zone: the book's lattice, the primitive cell as rows of the conventional cell, the
// points in the order the table lists them and the path (labels joined by '-', segments
// by '|').
struct Type {
    const char* variant;
    const char* bravais;
    std::array<double, 9> to_primitive;
    std::vector<Row> rows;
    const char* path;
};

constexpr double h = 0.5, q = 0.25, t = 1.0 / 3.0;

// clang-format off
constexpr std::array<double, 9> kP{1, 0, 0,  0, 1, 0,  0, 0, 1};
constexpr std::array<double, 9> kF{0, h, h,  h, 0, h,  h, h, 0};
constexpr std::array<double, 9> kI{-h, h, h,  h, -h, h,  h, h, -h};
constexpr std::array<double, 9> kC{h, -h, 0,  h, h, 0,  0, 0, 1};
constexpr std::array<double, 9> kMC{h, h, 0,  -h, h, 0,  0, 0, 1};
constexpr std::array<double, 9> kR{2 * t, t, t,  -t, t, t,  -t, -2 * t, t};

const std::vector<Type>& types() {
    static const std::vector<Type> table = {
        // Γt: triclinic.
        {"aP", "aP", kP, {{"Γ", 0, 0, 0}, {"X", h, 0, 0}, {"Y", 0, h, 0}, {"Z", 0, 0, h},
                          {"V", h, h, 0}, {"U", h, 0, h}, {"T", 0, h, h}, {"R", h, h, h}},
         "Γ-Z-T-Y-Γ-X-V-R-U"},
        // Γm: primitive monoclinic, unique axis b.
        {"mP", "mP", kP, {{"Γ", 0, 0, 0}, {"Y", h, 0, 0}, {"Z", 0, h, 0}, {"B", 0, 0, h},
                          {"C", h, h, 0}, {"D", 0, h, h}, {"A₀", h, 0, h}, {"E₀", h, h, h}},
         "Γ-Z-C-Y-Γ-B-D-E₀-A₀-Y"},
        // Γm^b: base-centred monoclinic, unique axis b, C-centred.
        {"mC", "mC", kMC, {{"Γ", 0, 0, 0}, {"Y", h, h, 0}, {"A", 0, 0, h}, {"V", h, 0, 0},
                           {"L", h, 0, h}, {"M", h, h, h}},
         "Γ-Y-V-Γ-A-M-L-V"},
        // Γo: primitive orthorhombic.
        {"oP", "oP", kP, {{"Γ", 0, 0, 0}, {"Y", -h, 0, 0}, {"X", 0, h, 0}, {"Z", 0, 0, h},
                          {"U", 0, h, h}, {"T", -h, 0, h}, {"S", -h, h, 0}, {"R", -h, h, h}},
         "Γ-Z-T-Y-S-R-U-X-Γ-Y"},
        // Γo^b (a): C-centred orthorhombic, a > b.
        {"oC1", "oC", kC, {{"Γ", 0, 0, 0}, {"Y", h, h, 0}, {"Z", 0, 0, h}, {"T", h, h, h},
                           {"S", 0, h, 0}, {"R", 0, h, h}},
         "R-S-Γ-Z-T-Y-Γ"},
        // Γo^b (b): C-centred orthorhombic, a < b.
        {"oC2", "oC", kC, {{"Γ", 0, 0, 0}, {"Y", -h, h, 0}, {"Z", 0, 0, h}, {"T", -h, h, h},
                           {"S", 0, h, 0}, {"R", 0, h, h}},
         "R-S-Γ-Z-T-Y-Γ"},
        // Γo^f: face-centred orthorhombic, no reciprocal axis dominant
        // (1/a² < 1/b² + 1/c² and the same for b and c).
        {"oF1", "oF", kF, {{"Γ", 0, 0, 0}, {"Y", 0, -h, -h}, {"X", h, 0, h}, {"Z", h, h, 0},
                           {"L", h, 0, 0}},
         "Γ-Y-X-Z-Γ-L"},
        // Γo^f: 1/c² > 1/a² + 1/b².
        {"oF2", "oF", kF, {{"Γ", 0, 0, 0}, {"Y", 0, -h, -h}, {"X", h, 0, h}, {"Z", h, -h, 0},
                           {"L", h, 0, 0}},
         "Γ-Y-X-Z-Γ-L"},
        // Γo^f: 1/a² > 1/b² + 1/c².
        {"oF3", "oF", kF, {{"Γ", 0, 0, 0}, {"Y", 1, h, h}, {"X", h, 0, h}, {"Z", h, h, 0},
                           {"L", h, 0, 0}},
         "Γ-Y-X-Z-Γ-L"},
        // Γo^f: 1/b² > 1/a² + 1/c².
        {"oF4", "oF", kF, {{"Γ", 0, 0, 0}, {"Y", 0, -h, -h}, {"X", h, 0, -h}, {"Z", h, h, 0},
                           {"L", h, 0, 0}},
         "Γ-Y-X-Z-Γ-L"},
        // Γo^v: body-centred orthorhombic, a the longest axis.
        {"oI1", "oI", kI, {{"Γ", 0, 0, 0}, {"X", h, -h, -h}, {"R", h, 0, 0}, {"S", h, 0, -h},
                           {"T", h, -h, 0}, {"W", 3 * q, -q, -q}},
         "R-Γ-X-S-W-T"},
        // Γo^v: b the longest axis.
        {"oI2", "oI", kI, {{"Γ", 0, 0, 0}, {"X", h, -h, h}, {"R", h, 0, 0}, {"S", h, 0, -h},
                           {"T", h, -h, 0}, {"W", 3 * q, -q, -q}},
         "R-Γ-X-S-W-T"},
        // Γo^v: c the longest axis.
        {"oI3", "oI", kI, {{"Γ", 0, 0, 0}, {"X", h, h, -h}, {"R", h, 0, 0}, {"S", h, 0, -h},
                           {"T", h, -h, 0}, {"W", 3 * q, -q, -q}},
         "R-Γ-X-S-W-T"},
        // Γq: primitive tetragonal.
        {"tP", "tP", kP, {{"Γ", 0, 0, 0}, {"X", 0, h, 0}, {"M", h, h, 0}, {"Z", 0, 0, h},
                          {"R", 0, h, h}, {"A", h, h, h}},
         "Γ-X-M-Γ-Z-R-A-Z"},
        // Γq^v (a): body-centred tetragonal, c < a.
        {"tI1", "tI", kI, {{"Γ", 0, 0, 0}, {"X", 0, 0, h}, {"N", 0, h, 0}, {"P", q, q, q},
                           {"Z", -h, h, h}},
         "Γ-X-P-N-Γ-Z"},
        // Γq^v (b): body-centred tetragonal, c > a.
        {"tI2", "tI", kI, {{"Γ", 0, 0, 0}, {"X", 0, 0, h}, {"N", 0, h, 0}, {"P", q, q, q},
                           {"Z", h, h, -h}},
         "Γ-X-P-N-Γ-Z"},
        // Γrh (a): rhombohedral, alpha < 90 degrees (c > a sqrt(3/2) in hexagonal axes).
        {"hR1", "hR", kR, {{"Γ", 0, 0, 0}, {"L", 0, h, 0}, {"F", h, h, 0}, {"Z", h, h, h}},
         "Γ-L-F-Γ-Z"},
        // Γrh (b): rhombohedral, alpha > 90 degrees. F at (1/2, -1/2, 0): the point (1/2, 1/2, 0)
        // of the acute lattice lies outside this zone, and this is its face centre.
        {"hR2", "hR", kR, {{"Γ", 0, 0, 0}, {"L", 0, h, 0}, {"F", h, -h, 0}, {"Z", h, h, -h}},
         "Γ-L-F-Γ-Z"},
        // Γh: hexagonal.
        {"hP", "hP", kP, {{"Γ", 0, 0, 0}, {"A", 0, 0, h}, {"M", 0, h, 0}, {"L", 0, h, h},
                          {"K", -t, 2 * t, 0}, {"H", -t, 2 * t, h}},
         "Γ-A-L-M-Γ-K-H-A"},
        // Γc: simple cubic.
        {"cP", "cP", kP, {{"Γ", 0, 0, 0}, {"X", 0, h, 0}, {"M", h, h, 0}, {"R", h, h, h}},
         "Γ-M-R-X-Γ-R"},
        // Γc^f: face-centred cubic.
        {"cF", "cF", kF, {{"Γ", 0, 0, 0}, {"X", h, 0, h}, {"L", h, h, h}, {"W", h, q, 3 * q}},
         "Γ-L-W-X-Γ"},
        // Γc^v: body-centred cubic.
        {"cI", "cI", kI, {{"Γ", 0, 0, 0}, {"H", h, -h, h}, {"N", 0, 0, h}, {"P", q, q, q}},
         "Γ-P-N-Γ-H-P | H-N"},
    };
    return table;
}
// clang-format on

int row_of(const char* variant) {
    const auto& table = types();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (std::strcmp(table[i].variant, variant) == 0) return static_cast<int>(i);
    }
    return -1;
}

// The conditions, read with a relative margin on the side of equality: a cell on a boundary
// (a metric the crystal's group does not force but has, such as a rhombohedral cell with
// alpha = 90 degrees or a monoclinic one with beta = 90) takes one type and one setting
// whatever the rounding of its parameters, so that the record's own cell reads the same.
constexpr double margin = 1e-9;
bool at_least(double x, double y) { return x >= y - margin * std::abs(y); }  // x >= y, ties in
bool above(double x, double y) { return x > y + margin * std::abs(y); }      // x > y, ties out

Eigen::Matrix3d matrix(const std::array<double, 9>& m) {
    Eigen::Matrix3d out;
    out << m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8];
    return out;
}

// Whether the cell's metric is the one the crystal system asks for, to a relative 1e-6.
bool metric_fits(const Mat3& c, int n) {
    const Eigen::Matrix3d g = c * c.transpose();
    const double scale = g.trace() / 3.0;
    const auto eq = [&](double x, double y) { return std::abs(x - y) <= 1e-6 * scale; };
    const bool ab = eq(g(0, 0), g(1, 1)), bc = eq(g(1, 1), g(2, 2));
    const bool ab0 = eq(g(0, 1), 0), ac0 = eq(g(0, 2), 0), bc0 = eq(g(1, 2), 0);
    if (n <= 2) return true;
    if (n <= 15) return ab0 && bc0;
    if (n <= 74) return ab0 && ac0 && bc0;
    if (n <= 142) return ab && ab0 && ac0 && bc0;
    if (n <= 194) return ab && ac0 && bc0 && eq(g(0, 1), -0.5 * g(0, 0));
    return ab && bc && ab0 && ac0 && bc0;
}

// The integer matrix U (rows of the new basis = U @ old rows) that Selling-reduces the
// basis with Gram matrix g: the new basis and minus its sum make an obtuse superbase.
Eigen::Matrix3d selling(const Eigen::Matrix3d& g0) {
    // Superbase as rows of coefficients over the old basis: b0 = -(b1 + b2 + b3).
    Eigen::Matrix<double, 4, 3> s;
    s << -1, -1, -1, 1, 0, 0, 0, 1, 0, 0, 0, 1;
    for (int step = 0; step < 1000; ++step) {
        const Eigen::Matrix4d g = s * g0 * s.transpose();
        int bi = -1, bj = -1;
        double worst = 0;
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                if (g(i, j) > worst + 1e-12 * (g(i, i) + g(j, j))) {
                    worst = g(i, j);
                    bi = i;
                    bj = j;
                }
            }
        }
        if (bi < 0) break;
        // b_k += b_i, b_l += b_i, b_i = -b_i for the two others k, l.
        for (int k = 0; k < 4; ++k) {
            if (k != bi && k != bj) s.row(k) += s.row(bi);
        }
        s.row(bi) = -s.row(bi);
    }
    Eigen::Matrix3d u = s.bottomRows<3>();
    if (u.determinant() < 0) u = -u;
    return u;
}

// The point equivalent to k (fractions of the reciprocal basis of primitive, whose
// coordinates are quarters) that lies in the zone: the reciprocal lattice vector that brings
// k closest to 0, found by descent over the Voronoi-relevant vectors of an obtuse superbase.
// A point on the zone's surface has several such equivalents at one distance; the greatest in
// lexicographic order of its fractions is taken, so that the answer depends on the lattice
// and the primitive cell only, never on rounding or on the superbase's order.
Vec3 fold(const Vec3& k, const Mat3& primitive) {
    const Mat3 rec = primitive.inverse().transpose();
    const Eigen::Matrix3d u = selling(rec * rec.transpose());
    const Eigen::Matrix3d r = u * rec;
    std::vector<Vec3> relevant;
    for (int c1 = -1; c1 <= 1; ++c1) {
        for (int c2 = -1; c2 <= 1; ++c2) {
            for (int c3 = -1; c3 <= 1; ++c3) {
                if (c1 || c2 || c3) relevant.push_back(c1 * r.row(0) + c2 * r.row(1) + c3 * r.row(2));
            }
        }
    }
    Vec3 x = k * rec;
    for (int step = 0; step < 1000; ++step) {
        double dbest = x.squaredNorm() * (1 - 1e-12);
        Vec3 best = x;
        bool moved = false;
        for (const Vec3& v : relevant) {
            const double d = (x - v).squaredNorm();
            if (d < dbest) {
                dbest = d;
                best = x - v;
                moved = true;
            }
        }
        if (!moved) break;
        x = best;
    }
    const auto quarters = [&](const Vec3& y) {
        Vec3 f = y * primitive.transpose();
        for (int i = 0; i < 3; ++i) f[i] = std::round(f[i] * 4) / 4 + 0.0;  // exact, and never -0
        return f;
    };
    const double d0 = x.squaredNorm();
    Vec3 chosen = quarters(x);
    for (const Vec3& v : relevant) {
        if (!((x - v).squaredNorm() <= d0 * (1 + 1e-9))) continue;
        const Vec3 f = quarters(x - v);
        if (std::lexicographical_compare(chosen.data(), chosen.data() + 3, f.data(), f.data() + 3)) chosen = f;
    }
    return chosen;
}

}  // namespace

bool bradley_cracknell_type(int code, std::string& name, std::vector<std::string>& labels) {
    const auto& table = types();
    if (code < 300 || code >= 300 + static_cast<int>(table.size())) return false;
    const Type& type = table[static_cast<std::size_t>(code - 300)];
    name = type.variant;
    labels.clear();
    for (const Row& r : type.rows) labels.emplace_back(r.label);
    return true;
}

bool bradley_cracknell(const Standard& s, Choice& out, std::string& error) {
    const int n = s.number;
    if (n < 1 || n > 230) {
        error = "the space group number must be from 1 to 230";
        return false;
    }
    if (!s.conventional.allFinite() || !(std::abs(s.conventional.determinant()) > 0)) {
        error = "the conventional cell must be finite and not degenerate";
        return false;
    }
    if (!metric_fits(s.conventional, n)) {
        error = "the conventional cell is not one of the lattice of space group " + std::to_string(n);
        return false;
    }
    const Eigen::Matrix3d cell = s.conventional;
    const Eigen::Matrix3d g = cell * cell.transpose();
    const double a2 = g(0, 0), b2 = g(1, 1), c2 = g(2, 2);
    const char centre = centring(n);
    // A change of the conventional cell the type asks for (rows of the new cell over the
    // old), applied before the type's primitive cell.
    Eigen::Matrix3d setting = Eigen::Matrix3d::Identity();
    const char* variant = nullptr;
    if (n <= 2) {
        variant = "aP";
        // Selling-reduce the reciprocal basis; the real basis dual to it is inv(U)^T.
        const Eigen::Matrix3d rec = cell.inverse().transpose();
        const Eigen::Matrix3d u = selling(rec * rec.transpose());
        setting = u.inverse().transpose();
    } else if (n <= 15) {
        // Unique axis b. Reduce the pair (a, c) for the primitive lattice; then an acute angle
        // between a and c, turning a and b (which keeps the cell right-handed and the
        // centring C).
        Eigen::Matrix<double, 2, 3> ac;
        ac.row(0) << 1, 0, 0;
        ac.row(1) << 0, 0, 1;
        if (centre == 'P') {
            for (int step = 0; step < 1000; ++step) {
                const Eigen::Matrix<double, 2, 3> v = ac * cell;
                if (above(v.row(0).squaredNorm(), v.row(1).squaredNorm())) ac.row(0).swap(ac.row(1));
                const Eigen::Matrix<double, 2, 3> w = ac * cell;
                const double t = w.row(0).dot(w.row(1)) / w.row(0).squaredNorm();
                double m = std::trunc(t);  // the nearest integer, halves toward 0
                if (above(std::abs(t - m), 0.5)) m += t > 0 ? 1 : -1;
                if (m == 0) break;
                ac.row(1) -= m * ac.row(0);
            }
        }
        setting.row(0) = ac.row(0);
        setting.row(2) = ac.row(1);
        if (setting.determinant() < 0) setting.row(2) = -setting.row(2);
        const Eigen::Matrix3d v = setting * cell;
        if (v.row(0).dot(v.row(2)) < -margin * v.row(0).norm() * v.row(2).norm()) {
            setting.row(0) = -setting.row(0);
            setting.row(1) = -setting.row(1);
        }
        variant = centre == 'P' ? "mP" : "mC";
    } else if (n <= 74) {
        if (centre == 'P') {
            variant = "oP";
        } else if (centre == 'C' || centre == 'A') {
            double x = a2, y = b2;
            if (centre == 'A') {  // (b, c, a) is the C-centred cell
                setting << 0, 1, 0, 0, 0, 1, 1, 0, 0;
                x = b2;
                y = c2;
            }
            variant = at_least(x, y) ? "oC1" : "oC2";
        } else if (centre == 'F') {
            const double ia = 1 / a2, ib = 1 / b2, ic = 1 / c2;
            variant = above(ic, ia + ib) ? "oF2" : above(ia, ib + ic) ? "oF3" : above(ib, ia + ic) ? "oF4" : "oF1";
        } else {
            variant = at_least(a2, b2) && at_least(a2, c2) ? "oI1" : at_least(b2, c2) ? "oI2" : "oI3";
        }
    } else if (n <= 142) {
        variant = centre == 'P' ? "tP" : at_least(a2, c2) ? "tI1" : "tI2";
    } else if (centre == 'R') {
        variant = at_least(2 * c2, 3 * a2) ? "hR1" : "hR2";
    } else if (n <= 194) {
        variant = "hP";
    } else {
        variant = centre == 'P' ? "cP" : centre == 'F' ? "cF" : "cI";
    }

    const int row = row_of(variant);
    const Type& type = types()[static_cast<std::size_t>(row)];
    out.code = 300 + row;
    out.variant = type.variant;
    out.bravais = type.bravais;
    // The record's conventional cell is the one the rule reads again from the record's
    // parameters, so it must be one the rule keeps: the reduced triclinic and monoclinic
    // cells are (their reduction leaves them as they are), but the A-centred cell turned to
    // (b, c, a) is not (a second turn would follow); it stays the group's own.
    out.conventional = centre == 'A' ? Mat3(cell) : Mat3(setting * cell);
    out.to_primitive = matrix(type.to_primitive) * setting;
    const Mat3 primitive = out.to_primitive * cell;
    out.labels.clear();
    out.points.clear();
    for (const Row& r : type.rows) {
        Vec3 k(r.k1, r.k2, r.k3);
        if (type.variant[0] == 'm' && type.variant[1] == 'C') k = fold(k, primitive);
        out.labels.emplace_back(r.label);
        out.points.push_back(k);
    }
    out.path.assign(1, {});
    const char* p = type.path;
    for (;;) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end != '\0' && *end != '-' && *end != '|' && *end != ' ') ++end;
        out.path.back().emplace_back(p, static_cast<std::size_t>(end - p));
        p = end;
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        if (*p == '|') out.path.emplace_back();
        ++p;
    }
    return true;
}

}  // namespace conventions
