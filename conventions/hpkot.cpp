// The rule of the convention of Hinuma, Pizzi, Kumagai, Oba and Tanaka: from the space
// group and the standardized conventional cell, the extended Bravais lattice (the paper's
// conditions), the axes the paper orders, the primitive cell of the centring and the
// entry's points evaluated from its formulas (hpkot_table.cpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "../lattice/lattice.h"
#include "conventions.h"
#include "hpkot_table.h"

namespace conventions {

namespace {

// ---- The formulas: + - * / and parentheses over integers and named values ----------------

class Formula {
  public:
    Formula(const char* text, const std::vector<std::pair<std::string, double>>& values)
        : at_(text), values_(values) {}

    double value() {
        const double v = sum();
        if (*at_ != '\0') fail();
        return v;
    }

  private:
    [[noreturn]] void fail() const { throw std::logic_error(std::string("a formula of the table does not read: ") + at_); }

    double sum() {
        double v = product();
        while (*at_ == '+' || *at_ == '-') {
            const char op = *at_++;
            const double w = product();
            v = op == '+' ? v + w : v - w;
        }
        return v;
    }

    double product() {
        double v = unary();
        while (*at_ == '*' || *at_ == '/') {
            const char op = *at_++;
            const double w = unary();
            v = op == '*' ? v * w : v / w;
        }
        return v;
    }

    double unary() {
        if (*at_ == '-') {
            ++at_;
            return -unary();
        }
        return primary();
    }

    double primary() {
        if (*at_ == '(') {
            ++at_;
            const double v = sum();
            if (*at_ != ')') fail();
            ++at_;
            return v;
        }
        if (*at_ >= '0' && *at_ <= '9') {
            double v = 0;
            while (*at_ >= '0' && *at_ <= '9') v = 10 * v + (*at_++ - '0');
            return v;
        }
        std::string name;
        while ((*at_ >= 'a' && *at_ <= 'z') || (*at_ >= 'A' && *at_ <= 'Z')) name += *at_++;
        if (name.empty()) fail();
        for (const auto& entry : values_) {
            if (entry.first == name) return entry.second;
        }
        fail();
    }

    const char* at_;
    const std::vector<std::pair<std::string, double>>& values_;
};

// ---- The space groups the conditions name ----------------------------------------------

bool among(int n, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), n) != list.end(); }

// Whether the group holds the inversion.
bool centrosymmetric(int n) {
    return n == 2 || (n >= 10 && n <= 15) || (n >= 47 && n <= 74) || (n >= 83 && n <= 88) || (n >= 123 && n <= 142) ||
           n == 147 || n == 148 || (n >= 162 && n <= 167) || n == 175 || n == 176 || (n >= 191 && n <= 194) ||
           (n >= 200 && n <= 206) || (n >= 221 && n <= 230);
}

// The orders of the axes of an orthorhombic group's standard setting that leave the group
// as it is (up to an origin shift): every order, a and b swapped, the cyclic ones, or none.
enum class Orders { all, ab, cyclic, none };
Orders orthorhombic_orders(int n) {
    if (among(n, {16, 19, 22, 23, 24, 47, 48, 69, 70, 71, 73})) return Orders::all;
    if (among(n, {17, 18, 20, 21, 25, 27, 32, 34, 35, 37, 42, 43, 44, 45, 49, 50, 55, 56, 58, 59, 65, 66, 67, 68, 72,
                  74})) {
        return Orders::ab;
    }
    if (n == 61) return Orders::cyclic;
    return Orders::none;
}

const char* const names[hpkot_types] = {"cP1", "cP2", "cF1", "cF2", "cI1", "tP1", "tI1", "tI2", "oP1", "oF1",
                             "oF2", "oF3", "oI1", "oI2", "oI3", "oC1", "oC2", "oA1", "oA2", "hP1",
                             "hP2", "hR1", "hR2", "mP1", "mC1", "mC2", "mC3", "aP2", "aP3"};

int row_of(const char* name) {  // in names
    for (int i = 0; i < hpkot_types; ++i) {
        if (std::string(names[i]) == name) return i;
    }
    return -1;
}

// The orders of the axes (rows: new axes from old, right-handed) that a group allows.
std::vector<Eigen::Matrix3d> orders(Orders o) {
    std::vector<Eigen::Matrix3d> out;
    Eigen::Matrix3d m;
    out.push_back(Eigen::Matrix3d::Identity());
    if (o == Orders::all || o == Orders::ab) {
        m << 0, 1, 0, 1, 0, 0, 0, 0, -1;
        out.push_back(m);
    }
    if (o == Orders::all) {
        m << -1, 0, 0, 0, 0, 1, 0, 1, 0;
        out.push_back(m);
        m << 0, 0, 1, 0, -1, 0, 1, 0, 0;
        out.push_back(m);
    }
    if (o == Orders::all || o == Orders::cyclic) {
        m << 0, 1, 0, 0, 0, 1, 1, 0, 0;
        out.push_back(m);
        m << 0, 0, 1, 1, 0, 0, 0, 1, 0;
        out.push_back(m);
    }
    return out;
}

}  // namespace

char centring(int n) {
    if (among(n, {5, 8, 9, 12, 15, 20, 21, 35, 36, 37, 63, 64, 65, 66, 67, 68})) return 'C';
    if (n >= 38 && n <= 41) return 'A';
    if (among(n, {22, 42, 43, 69, 70, 196, 202, 203, 209, 210, 216, 219, 225, 226, 227, 228})) return 'F';
    if (among(n, {23, 24, 44, 45, 46, 71, 72, 73, 74, 79, 80, 82, 87, 88, 97, 98, 107, 108, 109, 110, 119, 120, 121,
                  122, 139, 140, 141, 142, 197, 199, 204, 206, 211, 214, 217, 220, 229, 230})) {
        return 'I';
    }
    if (among(n, {146, 148, 155, 160, 161, 166, 167})) return 'R';
    return 'P';
}

Eigen::Matrix3d centring_matrix(char c) {
    Eigen::Matrix3d m;
    switch (c) {
        case 'C': m << 0.5, -0.5, 0, 0.5, 0.5, 0, 0, 0, 1; break;
        case 'A': m << 0, 0.5, -0.5, 0, 0.5, 0.5, 1, 0, 0; break;
        case 'F': m << 0, 0.5, 0.5, 0.5, 0, 0.5, 0.5, 0.5, 0; break;
        case 'I': m << -0.5, 0.5, 0.5, 0.5, -0.5, 0.5, 0.5, 0.5, -0.5; break;
        case 'R': m << 2.0 / 3, 1.0 / 3, 1.0 / 3, -1.0 / 3, 1.0 / 3, 1.0 / 3, -1.0 / 3, -2.0 / 3, 1.0 / 3; break;
        default: m.setIdentity();
    }
    return m;
}

bool hpkot(const Standard& s, Choice& out, std::string& error) {
    const int n = s.number;
    if (n < 1 || n > 230) {
        error = "the space group number must be from 1 to 230, got " + std::to_string(n);
        return false;
    }
    if (!s.conventional.allFinite() || !(std::fabs(s.conventional.determinant()) > 0)) {
        error = "the conventional cell is singular";
        return false;
    }
    const char centre = centring(n);
    Eigen::Matrix3d change = Eigen::Matrix3d::Identity();
    const auto lengths = [](const Mat3& c) {
        return std::array<double, 3>{c.row(0).norm(), c.row(1).norm(), c.row(2).norm()};
    };
    if (n >= 16 && n <= 74) {
        // The shortest axes first, as far as the group allows.
        std::array<double, 3> best{};
        bool first = true;
        for (const Eigen::Matrix3d& m : orders(orthorhombic_orders(n))) {
            const std::array<double, 3> l = lengths(m * s.conventional);
            if (first || l < best) {
                best = l;
                change = m;
                first = false;
            }
        }
    }
    Mat3 c = change * s.conventional;
    if (n >= 3 && n <= 15 && c.row(0).dot(c.row(2)) > 0) {  // beta above 90 degrees
        Eigen::Matrix3d flip = Eigen::Matrix3d::Identity();
        flip(0, 0) = flip(1, 1) = -1;
        change = flip * change;
        c = flip * c;
    }
    const std::array<double, 3> l = lengths(c);
    const double a = l[0], b = l[1], cc = l[2];
    const double cosbeta = c.row(0).dot(c.row(2)) / (a * cc);
    const double sinbeta = std::sqrt(std::max(0.0, 1 - cosbeta * cosbeta));

    std::string name;
    Eigen::Matrix3d to_primitive = centring_matrix(centre) * change;
    if (n <= 15 && centre == 'C') {  // the monoclinic C cell's primitive rows: (a + b) / 2, (b - a) / 2, c
        Eigen::Matrix3d m;
        m << 0.5, 0.5, 0, -0.5, 0.5, 0, 0, 0, 1;
        to_primitive = m * change;
    }
    if (n <= 2) {
        // The reciprocal lattice reduced, its angles all obtuse (aP2) or all acute (aP3):
        // the lattice library's triclinic cells of the reciprocal metric.
        lattice::Result r;
        const lattice::IMat3 one = lattice::IMat3::Identity();
        const lattice::IMat3 both[2] = {one, lattice::IMat3(-one)};
        if (lattice::classify(c, 1e-9, r, {both, 2}) != lattice::Status::ok || r.bravais != lattice::Bravais::aP) {
            error = "the triclinic cell could not be reduced";
            return false;
        }
        // The paper's axes: those of the reduced reciprocal cell in the order of its
        // lengths, shortest first (all three reversed where the order is odd: the same
        // angles), turned cyclically so that the first two are the pair with the smallest
        // |b_i . b_j|: then the points beyond the three faces (R, R₂) lie on the zone,
        // their reciprocal vector being one of the zone's own.
        const bool obtuse = r.code == 21 || r.code == 23;
        name = obtuse ? "aP2" : "aP3";
        const Eigen::Matrix3d reduced = r.to_primitive.cast<double>() * c;
        const Eigen::Matrix3d reciprocal = reduced.inverse().transpose();
        std::array<int, 3> order{0, 1, 2};
        std::stable_sort(order.begin(), order.end(),
                         [&](int x, int y) { return reciprocal.row(x).norm() < reciprocal.row(y).norm(); });
        // |b_j . b_k| of the pair opposite each axis of the sorted order
        std::array<double, 3> product{};
        for (int i = 0; i < 3; ++i) {
            const Eigen::RowVector3d u = reciprocal.row(order[static_cast<std::size_t>((i + 1) % 3)]);
            const Eigen::RowVector3d v = reciprocal.row(order[static_cast<std::size_t>((i + 2) % 3)]);
            product[static_cast<std::size_t>(i)] = std::fabs(u.dot(v));
        }
        int extreme = 2;
        for (int i = 1; i >= 0; --i) {
            if (product[static_cast<std::size_t>(i)] < product[static_cast<std::size_t>(extreme)]) extreme = i;
        }
        const std::array<int, 3> turned{order[static_cast<std::size_t>((extreme + 1) % 3)],
                                        order[static_cast<std::size_t>((extreme + 2) % 3)],
                                        order[static_cast<std::size_t>(extreme)]};
        Eigen::Matrix3d swap = Eigen::Matrix3d::Zero();
        for (int i = 0; i < 3; ++i) swap(i, turned[static_cast<std::size_t>(i)]) = 1;
        if (swap.determinant() < 0) swap = -swap;
        change = swap * r.to_primitive.cast<double>() * change;
        to_primitive = change;
        c = change * s.conventional;
    } else if (n <= 15) {
        if (centre == 'P') {
            name = "mP1";
        } else if (b < a * sinbeta) {
            name = "mC1";
        } else {
            name = -a * cosbeta / cc + a * a * sinbeta * sinbeta / (b * b) < 1 ? "mC2" : "mC3";
        }
    } else if (n <= 74) {
        switch (centre) {
            case 'P': name = "oP1"; break;
            case 'F': {
                const double ia = 1 / (a * a), ib = 1 / (b * b), ic = 1 / (cc * cc);
                name = ia > ib + ic ? "oF1" : ic > ia + ib ? "oF2" : "oF3";
                break;
            }
            case 'I': name = cc > a && cc > b ? "oI1" : a > b && a > cc ? "oI2" : "oI3"; break;
            case 'C': name = a < b ? "oC1" : "oC2"; break;
            default: name = b < cc ? "oA1" : "oA2";
        }
    } else if (n <= 142) {
        name = centre == 'P' ? "tP1" : cc < a ? "tI1" : "tI2";
    } else if (n <= 194) {
        if (centre == 'R') {
            name = std::sqrt(3.0) * a < std::sqrt(2.0) * cc ? "hR1" : "hR2";
        } else {
            // Where no operation carries the line K-H onto K-H₂ (no mirror or two-fold axis that
            // reverses c while fixing K), the path takes both: hP1.
            name = among(n, {143, 144, 145, 147, 149, 151, 153, 157, 159, 162, 163}) ? "hP1" : "hP2";
        }
    } else {
        // Laue class m-3 (195-206): X₁ or W₂ on the path, cP1 and cF1; m-3m: cP2 and cF2.
        const bool m3 = n <= 206;
        name = centre == 'P' ? (m3 ? "cP1" : "cP2") : centre == 'F' ? (m3 ? "cF1" : "cF2") : "cI1";
    }
    const int row = row_of(name.c_str());
    const HpkotEntry& entry = hpkot_table()[static_cast<std::size_t>(row)];

    std::vector<std::pair<std::string, double>> values{{"a", a}, {"b", b}, {"c", cc},
                                                       {"cosbeta", cosbeta}, {"sinbeta", sinbeta}};
    for (const auto& p : entry.parameters) values.emplace_back(p.first, Formula(p.second, values).value());

    out.code = 200 + row;
    out.variant = name;
    out.bravais = name.substr(0, 2) == "oA" ? "oC" : name.substr(0, 2);
    out.to_primitive = to_primitive;
    out.conventional = c;
    out.labels.clear();
    out.points.clear();
    for (const HpkotPoint& p : entry.points) {
        out.labels.emplace_back(p.label);
        Vec3 k;
        for (int i = 0; i < 3; ++i) k(i) = Formula(p.coordinates[static_cast<std::size_t>(i)], values).value();
        out.points.push_back(k);
    }
    // The lines joined into segments where one ends where the next begins.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& line : entry.path) lines.emplace_back(line.first, line.second);
    if (!s.time_reversal && !centrosymmetric(n)) {
        // Without time reversal and inversion, -k is another point: each point but Γ
        // primed at -k, and the path again through the primed points.
        const std::size_t count = out.labels.size();
        const auto primed = [](const std::string& label) { return label == "Γ" ? label : label + "′"; };
        for (std::size_t i = 0; i < count; ++i) {
            if (out.labels[i] == "Γ") continue;
            out.labels.push_back(primed(out.labels[i]));
            out.points.push_back(-out.points[i]);
        }
        for (const auto& line : entry.path) lines.emplace_back(primed(line.first), primed(line.second));
    }
    out.path.clear();
    for (const auto& line : lines) {
        if (!out.path.empty() && out.path.back().back() == line.first) {
            out.path.back().push_back(line.second);
        } else {
            out.path.push_back({line.first, line.second});
        }
    }
    return true;
}

bool hpkot_type(int code, std::string& name, std::vector<std::string>& labels) {
    const int row = code - 200;
    if (row < 0 || row >= hpkot_types) return false;
    name = names[row];
    labels.clear();
    for (const HpkotPoint& p : hpkot_table()[static_cast<std::size_t>(row)].points) labels.emplace_back(p.label);
    return true;
}

const char* hpkot_name(int row) { return row >= 0 && row < hpkot_types ? names[row] : ""; }

}  // namespace conventions
