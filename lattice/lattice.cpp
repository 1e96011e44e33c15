// Lattice classification in five steps, each a function below:
//   reduce      the Niggli reduction (Krivy and Gruber, in the numerically stable form of
//               Grosse-Kunstleve, Sauter and Adams, Acta Cryst. A60 (2004) 1);
//   symmetry    the lattice's point group within the tolerance, as integer matrices;
//   setting     the conventional axes of its Bravais lattice, in the convention's setting;
//   variant     the variant from the standard parameters, boundaries within the tolerance;
//   transform   the integer change of cell to the standard primitive cell.
// The cell is scaled to unit volume first, so every tolerance is relative.
#include "lattice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include <Eigen/Dense>

namespace lattice {

namespace {

using Vec3 = Eigen::Matrix<double, 1, 3>;
using IVec3 = Eigen::Matrix<std::int64_t, 1, 3>;

constexpr double pi = 3.14159265358979323846;
constexpr double degrees = 180.0 / pi;

// Comparisons in the reduction treat metric entries (unit volume) closer than this as
// equal; far below any symmetry tolerance, far above rounding.
constexpr double reduction_eps = 1e-10;
// Bound on the reduction's iterations: the stable algorithm needs a few dozen at most
// for the most skewed cells accepted.
constexpr int reduction_max_iterations = 1000;
// Integer coefficients searched for lattice vectors in the reduced basis.
constexpr int search_range = 2;
// How often the tolerance is halved when what it admits is not a point group.
constexpr int tolerance_halvings = 12;

Vec3 row(const Mat3& m, int i) { return m.row(i); }

// The product of two integer matrices, written out: the generic product is several times
// slower for these small fixed sizes.
IMat3 mul(const IMat3& a, const IMat3& b) {
    IMat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    }
    return r;
}

std::int64_t idet(const IMat3& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

std::int64_t gcd(std::int64_t a, std::int64_t b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// ---------------------------------------------------------------------------------------
// Step 1: Niggli reduction of the rows of basis, tracking the integer matrix m with
// reduced == m @ original. The metric is recomputed from the basis after every change.

struct Reduced {
    Mat3 basis;
    IMat3 m;
};

// Size reduction before the Niggli steps: each vector shortened by the nearest integer
// multiple of each other one until none shortens. The Niggli steps subtract one vector
// at a time, so a basis as skewed as k a + k b + c would take of the order of k of them;
// this takes of the order of log k.
void size_reduce(Mat3& basis, IMat3& m) {
    for (int sweep = 0; sweep < reduction_max_iterations; ++sweep) {
        bool changed = false;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (i == j) continue;
                const double bj = basis.row(j).squaredNorm();
                const double q = std::nearbyint(basis.row(i).dot(basis.row(j)) / bj);
                if (!(std::fabs(q) >= 1 && std::fabs(q) < 1e15)) continue;
                const Vec3 shorter = basis.row(i) - q * basis.row(j);
                if (!(shorter.squaredNorm() < basis.row(i).squaredNorm())) continue;
                basis.row(i) = shorter;
                m.row(i) -= static_cast<std::int64_t>(q) * m.row(j);
                changed = true;
            }
        }
        if (!changed) return;
    }
}

bool niggli(const Mat3& start, double eps, Reduced& out) {
    Mat3 basis = start;
    IMat3 m = IMat3::Identity();
    size_reduce(basis, m);
    auto apply = [&](const IMat3& t) {  // new rows = t @ rows
        basis = t.cast<double>() * basis;
        m = t * m;
    };
    auto lt = [eps](double x, double y) { return x < y - eps; };
    auto gt = [eps](double x, double y) { return y < x - eps; };
    auto eq = [&](double x, double y) { return !lt(x, y) && !lt(y, x); };
    for (int iteration = 0; iteration < reduction_max_iterations; ++iteration) {
        const Vec3 a = row(basis, 0), b = row(basis, 1), c = row(basis, 2);
        const double A = a.dot(a), B = b.dot(b), C = c.dot(c);
        const double xi = 2 * b.dot(c), eta = 2 * a.dot(c), zeta = 2 * a.dot(b);
        IMat3 t;
        if (gt(A, B) || (eq(A, B) && gt(std::fabs(xi), std::fabs(eta)))) {  // N1
            t << 0, -1, 0, -1, 0, 0, 0, 0, -1;
            apply(t);
            continue;
        }
        if (gt(B, C) || (eq(B, C) && gt(std::fabs(eta), std::fabs(zeta)))) {  // N2
            t << -1, 0, 0, 0, 0, -1, 0, -1, 0;
            apply(t);
            continue;
        }
        // N3/N4: the signs of xi, eta, zeta made all positive or all non-positive.
        int positive = 0, zero = 0;
        for (double v : {xi, eta, zeta}) {
            if (gt(v, 0)) {
                ++positive;
            } else if (!lt(v, 0)) {
                ++zero;
            }
        }
        std::int64_t f[3] = {1, 1, 1};
        if (positive == 3 || (zero == 0 && positive == 1)) {
            if (lt(xi, 0)) f[0] = -1;
            if (lt(eta, 0)) f[1] = -1;
            if (lt(zeta, 0)) f[2] = -1;
        } else {
            int z = -1;
            const double v[3] = {xi, eta, zeta};
            for (int i = 0; i < 3; ++i) {
                if (gt(v[i], 0)) {
                    f[i] = -1;
                } else if (!lt(v[i], 0)) {
                    z = i;
                }
            }
            if (f[0] * f[1] * f[2] < 0) {
                if (z < 0) return false;  // cannot happen for consistent signs
                f[z] = -1;
            }
        }
        if (f[0] != 1 || f[1] != 1 || f[2] != 1) {
            t << f[0], 0, 0, 0, f[1], 0, 0, 0, f[2];
            apply(t);
            continue;
        }
        if (lt(B, std::fabs(xi)) || (eq(xi, B) && lt(2 * eta, zeta)) ||
            (eq(xi, -B) && lt(zeta, 0))) {  // N5: c -= sign(xi) b
            t << 1, 0, 0, 0, 1, 0, 0, xi > 0 ? -1 : 1, 1;
            apply(t);
            continue;
        }
        if (lt(A, std::fabs(eta)) || (eq(eta, A) && lt(2 * xi, zeta)) ||
            (eq(eta, -A) && lt(zeta, 0))) {  // N6: c -= sign(eta) a
            t << 1, 0, 0, 0, 1, 0, eta > 0 ? -1 : 1, 0, 1;
            apply(t);
            continue;
        }
        if (lt(A, std::fabs(zeta)) || (eq(zeta, A) && lt(2 * xi, eta)) ||
            (eq(zeta, -A) && lt(eta, 0))) {  // N7: b -= sign(zeta) a
            t << 1, 0, 0, zeta > 0 ? -1 : 1, 1, 0, 0, 0, 1;
            apply(t);
            continue;
        }
        const double s = xi + eta + zeta + A + B;
        if (lt(s, 0) || (eq(s, 0) && gt(2 * (A + eta) + zeta, 0))) {  // N8: c += a + b
            t << 1, 0, 0, 0, 1, 0, 1, 1, 1;
            apply(t);
            continue;
        }
        out.basis = basis;
        out.m = m;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Step 2: the point group of the lattice within the tolerance. An operation is an
// integer matrix W whose rows are the images of the basis vectors: W @ basis has the
// metric of basis to within 2 tol |b_i||b_j| in every entry (a strain of at most tol).

struct Candidate {
    IVec3 n;
    double norm2;
    Vec3 v;  // n @ basis
};

std::vector<Candidate> lattice_vectors(const Mat3& basis) {
    std::vector<Candidate> out;
    out.reserve(124);
    for (int i = -search_range; i <= search_range; ++i) {
        for (int j = -search_range; j <= search_range; ++j) {
            for (int k = -search_range; k <= search_range; ++k) {
                if (i == 0 && j == 0 && k == 0) continue;
                const Vec3 v = i * basis.row(0) + j * basis.row(1) + k * basis.row(2);
                out.push_back({IVec3(i, j, k), v.dot(v), v});
            }
        }
    }
    return out;
}

double metric(const Mat3& g, const IVec3& u, const IVec3& v) {
    return u.cast<double>() * g * v.cast<double>().transpose();
}

// The operations, and in `largest` the largest strain (in units of tol) by which any of
// them misses the metric: when that is at most a quarter, the product of two of them
// misses it by at most half of tol, so the set is closed under products and a group.
std::vector<IMat3> point_group(const Mat3& g, const std::vector<Candidate>& vectors, double tol,
                               double& largest) {
    const double s[3] = {std::sqrt(g(0, 0)), std::sqrt(g(1, 1)), std::sqrt(g(2, 2))};
    // x is accepted for g(i, j) within lim[i][j] = 2 tol |b_i||b_j| (a strain of tol)
    double lim[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) lim[i][j] = 2 * tol * s[i] * s[j];
    }
    auto within = [&](double x, int i, int j) { return std::fabs(x - g(i, j)) <= lim[i][j]; };
    // the strain by which x misses g(i, j), in units of tol
    auto miss = [&](double x, int i, int j) { return std::fabs(x - g(i, j)) / lim[i][j]; };
    std::vector<const Candidate*> images[3];
    for (auto& list : images) list.reserve(32);
    for (const Candidate& v : vectors) {
        for (int i = 0; i < 3; ++i) {
            if (within(v.norm2, i, i)) images[i].push_back(&v);
        }
    }
    largest = 0;
    std::vector<IMat3> ops;
    ops.reserve(48);
    for (const Candidate* u : images[0]) {
        for (const Candidate* v : images[1]) {
            const double d01 = u->v.dot(v->v);
            if (!within(d01, 0, 1)) continue;
            for (const Candidate* w : images[2]) {
                const double d02 = u->v.dot(w->v), d12 = v->v.dot(w->v);
                if (!(within(d02, 0, 2) && within(d12, 1, 2))) continue;
                IMat3 op;
                op.row(0) = u->n;
                op.row(1) = v->n;
                op.row(2) = w->n;
                const std::int64_t d = idet(op);
                if (d == 1 || d == -1) {
                    ops.push_back(op);
                    largest = std::max({largest, miss(d01, 0, 1), miss(d02, 0, 2), miss(d12, 1, 2),
                                        miss(u->norm2, 0, 0), miss(v->norm2, 1, 1), miss(w->norm2, 2, 2)});
                }
            }
        }
    }
    return ops;
}

bool contains(const std::vector<IMat3>& group, const IMat3& op) {
    for (const IMat3& w : group) {
        const std::int64_t* x = w.data();
        const std::int64_t* y = op.data();
        if (x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3] && x[4] == y[4] &&
            x[5] == y[5] && x[6] == y[6] && x[7] == y[7] && x[8] == y[8]) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Rotation axes. For a proper W != I, the axis is the primitive integer n with n W = n;
// the shortest lattice vector along it is n itself. The order follows from the trace.

struct Axis {
    IVec3 n;
    int order;
    IMat3 op;  // a rotation of that order about n
};

IVec3 primitive_direction(IVec3 n) {
    const std::int64_t g = gcd(gcd(n(0), n(1)), n(2));
    if (g > 1) n /= g;
    for (int i = 0; i < 3; ++i) {  // first non-zero entry positive
        if (n(i) != 0) {
            if (n(i) < 0) n = -n;
            break;
        }
    }
    return n;
}

IVec3 cross(const IVec3& a, const IVec3& b) {
    return IVec3(a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0));
}

bool fixed_direction(const IMat3& w, IVec3& axis) {
    const IMat3 d = w - IMat3::Identity();  // n d = 0: n is orthogonal to d's columns
    const IVec3 c0 = d.col(0).transpose(), c1 = d.col(1).transpose(), c2 = d.col(2).transpose();
    for (const IVec3& n : {cross(c0, c1), cross(c0, c2), cross(c1, c2)}) {
        if (n.cwiseAbs().sum() != 0) {
            axis = primitive_direction(n);
            return true;
        }
    }
    return false;
}

int rotation_order(const IMat3& w) {
    switch (w.trace()) {
        case -1: return 2;
        case 0: return 3;
        case 1: return 4;
        case 2: return 6;
        default: return 1;
    }
}

std::vector<Axis> axes(const std::vector<IMat3>& group) {
    std::vector<Axis> out;
    // Every lattice point group holds the inversion, so its proper elements are all its
    // rotations; an improper one is minus a proper one.
    const bool centric = contains(group, IMat3(-IMat3::Identity()));
    for (const IMat3& w0 : group) {
        if (centric && idet(w0) < 0) continue;
        const IMat3 w = idet(w0) < 0 ? IMat3(-w0) : w0;  // the proper part
        const int order = rotation_order(w);
        if (order == 1) continue;
        IVec3 n;
        if (!fixed_direction(w, n)) continue;
        bool found = false;
        for (Axis& a : out) {
            if (a.n == n) {
                found = true;
                if (order > a.order) {
                    a.order = order;
                    a.op = w;
                }
            }
        }
        if (!found) out.push_back({n, order, w});
    }
    return out;
}

// Whether ops is a group. With the identity in ops and ops closed under multiplication
// by a set T of its elements, ops is a union of cosets of the group T generates; T here
// is the inversion and the rotations about the two axes of highest order, which
// generate every lattice point group (the product of two perpendicular two-fold
// rotations is the third), so ops is a group when those products stay in it and its
// order is that of a lattice point group. Checking all pairs would cost the
// square of the order.
bool valid_order(std::size_t n) {
    switch (n) {
        case 2: case 4: case 8: case 12: case 16: case 24: case 48: return true;
        default: return false;
    }
}

bool is_group(const std::vector<IMat3>& ops, const std::vector<Axis>& axes_of_ops) {
    if (!valid_order(ops.size())) return false;
    // Each matrix as a key of 4 bits per entry, sorted for binary search.
    auto key = [](const IMat3& w, std::uint64_t& k) {
        k = 0;
        for (int i = 0; i < 9; ++i) {
            const std::int64_t x = w.data()[i];
            if (x < -8 || x > 7) return false;
            k = (k << 4) | static_cast<std::uint64_t>(x + 8);
        }
        return true;
    };
    std::vector<std::uint64_t> keys;
    keys.reserve(ops.size());
    for (const IMat3& w : ops) {
        std::uint64_t k;
        if (!key(w, k)) return false;
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    auto in_ops = [&](const IMat3& w) {
        std::uint64_t k;
        return key(w, k) && std::binary_search(keys.begin(), keys.end(), k);
    };
    if (!in_ops(IMat3::Identity())) return false;
    std::vector<const IMat3*> generators;
    for (int order : {6, 4, 3, 2}) {
        for (const Axis& a : axes_of_ops) {
            if (a.order == order && generators.size() < 2) generators.push_back(&a.op);
        }
    }
    for (const IMat3& x : ops) {
        if (!in_ops(IMat3(-x))) return false;
        for (const IMat3* g : generators) {
            if (!in_ops(mul(x, *g))) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Step 3: the conventional axes. conv holds the conventional vectors as integer rows in
// the reduced basis; centring is the number of lattice points per conventional cell.

struct Setting {
    Bravais bravais;
    IMat3 conv;   // conventional vectors a, b, c (rows), right-handed
    int family;   // 0 cubic, 1 hexagonal, 2 tetragonal, 3 rhombohedral, 4 orthorhombic,
                  // 5 monoclinic, 6 triclinic
};

double norm2(const Mat3& g, const IVec3& n) { return metric(g, n, n); }

double cart_det(const IMat3& conv, const Mat3& basis) {
    return (conv.cast<double>() * basis).determinant();
}

// Make conv right-handed in Cartesian space by negating row r.
void right_handed(IMat3& conv, const Mat3& basis, int r) {
    if (cart_det(conv, basis) < 0) conv.row(r) = -conv.row(r);
}

IVec3 shortest_along(const std::vector<Axis>& ax, int order, const Mat3& g, const IVec3* skip) {
    IVec3 best = IVec3::Zero();
    double best_norm = 0;
    for (const Axis& a : ax) {
        if (a.order != order || (skip && a.n == *skip)) continue;
        const double n2 = norm2(g, a.n);
        if (best_norm == 0 || n2 < best_norm) {
            best = a.n;
            best_norm = n2;
        }
    }
    return best;
}

std::vector<IVec3> axes_of_order(const std::vector<Axis>& ax, int order) {
    std::vector<IVec3> out;
    for (const Axis& a : ax) {
        if (a.order == order) out.push_back(a.n);
    }
    return out;
}

const Axis* principal(const std::vector<Axis>& ax, int order) {
    const Axis* found = nullptr;
    int count = 0;
    for (const Axis& a : ax) {
        if (a.order == order) {
            found = &a;
            ++count;
        }
    }
    return count == 1 ? found : nullptr;
}

std::int64_t index_of(const IMat3& conv) { return std::llabs(idet(conv)); }

bool all_even(const IVec3& n) { return n(0) % 2 == 0 && n(1) % 2 == 0 && n(2) % 2 == 0; }

// The shortest lattice vector in the plane normal to a two-fold axis: the integer
// vectors n with n W = -n. Returns a reduced basis (p, q) of that plane lattice.
bool plane_basis(const IMat3& w2, const Mat3& g, const std::vector<Candidate>& vectors, IVec3& p,
                 IVec3& q) {
    std::vector<const Candidate*> in_plane;
    for (const Candidate& v : vectors) {
        if ((v.n * w2 + v.n).cwiseAbs().sum() == 0) in_plane.push_back(&v);
    }
    const Candidate* best_p = nullptr;
    for (const Candidate* v : in_plane) {
        if (!best_p || v->norm2 < best_p->norm2) best_p = v;
    }
    if (!best_p) return false;
    const Candidate* best_q = nullptr;
    for (const Candidate* v : in_plane) {
        if (cross(best_p->n, v->n).cwiseAbs().sum() == 0) continue;
        if (!best_q || v->norm2 < best_q->norm2) best_q = v;
    }
    if (!best_q) return false;
    p = best_p->n;
    q = best_q->n;
    // Lagrange-Gauss reduction in the metric (a few steps at most from the two shortest).
    for (int i = 0; i < 16; ++i) {
        if (norm2(g, q) < norm2(g, p)) std::swap(p, q);
        const double mu = metric(g, p, q) / norm2(g, p);
        if (!(std::fabs(mu) > 0.5)) break;
        const double r = std::nearbyint(mu);
        if (!(std::fabs(r) < 1e6)) return false;
        q -= static_cast<std::int64_t>(r) * p;
    }
    return true;
}

bool monoclinic_setting(const std::vector<Axis>& ax, const Mat3& g, const Mat3& basis,
                        const std::vector<Candidate>& vectors, double tol, Setting& out) {
    const Axis* two = principal(ax, 2);
    if (!two) return false;
    const IVec3 a = two->n;
    IVec3 p, q;
    if (!plane_basis(two->op, g, vectors, p, q)) return false;
    IMat3 conv;
    conv.row(0) = a;
    conv.row(1) = p;
    conv.row(2) = q;
    const std::int64_t index = index_of(conv);
    IVec3 b, c;
    if (index == 1) {  // mP: b, c the reduced basis of the plane, |b| <= |c|, alpha <= 90
        b = p;
        c = q;
        if (metric(g, b, c) < 0) c = -c;
        out.bravais = Bravais::mP;
    } else if (index == 2) {  // mC
        // A vector of the centring coset: a basis vector not in the sublattice spanned
        // by a, p and q; 2 u - a then lies in the plane.
        IVec3 u = IVec3::Zero();
        const IMat3 adj = unimodular_inverse(conv);  // conv^-1 * det(conv)
        for (int i = 0; i < 3; ++i) {
            const IVec3 e = IVec3::Unit(i);
            if (!all_even(e * adj)) {  // e is not an integer combination of a, p, q
                u = e;
                break;
            }
        }
        if (u.cwiseAbs().sum() == 0) return false;
        // axial component of u along a: a half-odd multiple of a; bring it to +1/2
        const double t = metric(g, u, a) / norm2(g, a);
        const double shift = std::nearbyint(t - 0.5);
        if (!(std::fabs(shift) < 1e6)) return false;
        u -= static_cast<std::int64_t>(shift) * a;
        const IVec3 b0 = 2 * u - a;  // in the plane lattice, in the class b0 + 2 L0
        // b: the shortest vector of b0 + 2 L0, the closest point search around the real
        // coordinates of -b0 / 2 in the reduced basis (p, q).
        const double pp = norm2(g, p), qq = norm2(g, q), pq = metric(g, p, q);
        const double bp = metric(g, b0, p), bq = metric(g, b0, q);
        const double d = pp * qq - pq * pq;
        const double x = (bp * qq - bq * pq) / d, y = (bq * pp - bp * pq) / d;
        const double ci = std::nearbyint(-x / 2), cj = std::nearbyint(-y / 2);
        if (!(std::fabs(ci) < 1e6 && std::fabs(cj) < 1e6)) return false;
        double best = 0;
        for (int i = -2; i <= 2; ++i) {
            for (int j = -2; j <= 2; ++j) {
                const IVec3 v = b0 + 2 * ((static_cast<std::int64_t>(ci) + i) * p +
                                          (static_cast<std::int64_t>(cj) + j) * q);
                const double n2 = norm2(g, v);
                if (best == 0 || n2 < best) {
                    best = n2;
                    b = v;
                }
            }
        }
        // c: the shortest vector completing b to a basis of the plane lattice with
        // |c| >= |b| (within the tolerance), on the side making alpha <= 90.
        // b = bi p + bj q with gcd 1; c0 = ci p + cj q with bi cj - bj ci = 1.
        const double bpd = metric(g, b, p), bqd = metric(g, b, q);
        const double bi_r = (bpd * qq - bqd * pq) / d, bj_r = (bqd * pp - bpd * pq) / d;
        const std::int64_t bi = static_cast<std::int64_t>(std::nearbyint(bi_r));
        const std::int64_t bj = static_cast<std::int64_t>(std::nearbyint(bj_r));
        // extended Euclid: bi x - bj y = 1 with c0 = y p + x q ... solve bi*cj - bj*ci = 1
        std::int64_t old_r = bi, r = bj, old_s = 1, s = 0, old_t = 0, tt = 1;
        while (r != 0) {
            const std::int64_t quo = old_r / r;
            std::int64_t tmp = old_r - quo * r; old_r = r; r = tmp;
            tmp = old_s - quo * s; old_s = s; s = tmp;
            tmp = old_t - quo * tt; old_t = tt; tt = tmp;
        }
        // old_s * bi + old_t * bj = old_r = +-1
        if (old_r != 1 && old_r != -1) return false;
        // bi * cj - bj * ci = 1  with cj = old_s * old_r, ci = -old_t * old_r
        const IVec3 c0 = (-old_t * old_r) * p + (old_s * old_r) * q;
        const double bb = norm2(g, b);
        const double k0 = -metric(g, c0, b) / bb;
        const double kc = std::nearbyint(k0);
        if (!(std::fabs(kc) < 1e6)) return false;
        best = 0;
        for (int k = -3; k <= 3; ++k) {
            const IVec3 v = c0 + (static_cast<std::int64_t>(kc) + k) * b;
            const double n2 = norm2(g, v);
            if (n2 < bb * (1 - 2 * tol)) continue;
            if (best == 0 || n2 < best * (1 - 1e-12)) {
                best = n2;
                c = v;
            }
        }
        if (best == 0) return false;
        if (metric(g, b, c) < 0) c = -c;
        out.bravais = Bravais::mC;
    } else {
        return false;
    }
    out.conv.row(0) = a;
    out.conv.row(1) = b;
    out.conv.row(2) = c;
    right_handed(out.conv, basis, 0);
    out.family = 5;
    return true;
}

// The lattice's Bravais lattice and conventional axes from its point group.
bool setting(const std::vector<IMat3>& group, const std::vector<Axis>& ax, const Mat3& g,
             const Mat3& basis, const std::vector<Candidate>& vectors, double tol, Setting& out) {
    switch (group.size()) {
        case 48: {  // cubic: the three four-fold axes
            const std::vector<IVec3> four = axes_of_order(ax, 4);
            if (four.size() != 3) return false;
            out.conv.row(0) = four[0];
            out.conv.row(1) = four[1];
            out.conv.row(2) = four[2];
            right_handed(out.conv, basis, 2);
            const std::int64_t index = index_of(out.conv);
            out.bravais = index == 1 ? Bravais::cP : index == 2 ? Bravais::cI : Bravais::cF;
            out.family = 0;
            return index == 1 || index == 2 || index == 4;
        }
        case 24: {  // hexagonal: c on the six-fold axis, a the shortest two-fold vector
            const Axis* six = principal(ax, 6);
            if (!six) return false;
            const IVec3 c = six->n;
            const IVec3 a = shortest_along(ax, 2, g, &c);
            if (a.cwiseAbs().sum() == 0) return false;
            const IMat3 r3 = six->op * six->op;
            const IVec3 b = a * r3;  // a turned by 120 degrees about c
            out.conv.row(0) = a;
            out.conv.row(1) = b;
            out.conv.row(2) = c;
            if (cart_det(out.conv, basis) < 0) out.conv.row(1) = a * r3 * r3;
            out.bravais = Bravais::hP;
            out.family = 1;
            return index_of(out.conv) == 1 && cart_det(out.conv, basis) > 0;
        }
        case 16: {  // tetragonal: c on the four-fold axis, a the shortest two-fold vector
            const Axis* four = principal(ax, 4);
            if (!four) return false;
            const IVec3 c = four->n;
            const IVec3 a = shortest_along(ax, 2, g, &c);
            if (a.cwiseAbs().sum() == 0) return false;
            out.conv.row(0) = a;
            out.conv.row(1) = a * four->op;
            out.conv.row(2) = c;
            right_handed(out.conv, basis, 2);
            const std::int64_t index = index_of(out.conv);
            out.bravais = index == 1 ? Bravais::tP : Bravais::tI;
            out.family = 2;
            return index == 1 || index == 2;
        }
        case 12: {  // rhombohedral: three equal vectors related by the three-fold axis
            const Axis* three = principal(ax, 3);
            if (!three || principal(ax, 6)) return false;
            const IMat3 r = three->op, r2 = r * r;
            const Candidate* best = nullptr;
            for (const Candidate& v : vectors) {
                IMat3 m;
                m.row(0) = v.n;
                m.row(1) = v.n * r;
                m.row(2) = v.n * r2;
                const std::int64_t d = idet(m);
                if (d != 1 && d != -1) continue;
                if (!best || v.norm2 < best->norm2) best = &v;
            }
            if (!best) return false;
            out.conv.row(0) = best->n;
            out.conv.row(1) = best->n * r;
            out.conv.row(2) = best->n * r2;
            if (cart_det(out.conv, basis) < 0) {
                out.conv.row(1) = best->n * r2;
                out.conv.row(2) = best->n * r;
            }
            out.bravais = Bravais::hR;
            out.family = 3;
            return true;
        }
        case 8: {  // orthorhombic: the three two-fold axes
            const std::vector<IVec3> two = axes_of_order(ax, 2);
            if (two.size() != 3) return false;
            IVec3 v[3] = {two[0], two[1], two[2]};
            const IMat3 trial = (IMat3() << v[0], v[1], v[2]).finished();
            const std::int64_t index = index_of(trial);
            int face = -1;  // the axis normal to the centred face (C centring)
            if (index == 1) {
                out.bravais = Bravais::oP;
            } else if (index == 4) {
                out.bravais = Bravais::oF;
            } else if (index == 2) {
                const IMat3 adj = unimodular_inverse(trial);  // trial^-1 * det
                // a lattice vector x in the conventional basis: x adj / det
                bool body = false;
                for (int i = 0; i < 3 && face < 0 && !body; ++i) {
                    const IVec3 coords = IVec3::Unit(i) * adj;  // 2 * conventional coords
                    // which coordinates are half-odd
                    const bool h0 = coords(0) % 2 != 0, h1 = coords(1) % 2 != 0, h2 = coords(2) % 2 != 0;
                    if (h0 && h1 && h2) body = true;
                    else if (h0 && h1) face = 2;
                    else if (h0 && h2) face = 1;
                    else if (h1 && h2) face = 0;
                }
                if (body) out.bravais = Bravais::oI;
                else if (face >= 0) out.bravais = Bravais::oC;
                else return false;
            } else {
                return false;
            }
            if (out.bravais == Bravais::oC) {
                // c normal to the centred face, a < b the other two
                IVec3 c = v[face], p = v[(face + 1) % 3], q = v[(face + 2) % 3];
                if (norm2(g, q) < norm2(g, p)) std::swap(p, q);
                v[0] = p;
                v[1] = q;
                v[2] = c;
            } else {
                std::sort(v, v + 3, [&](const IVec3& x, const IVec3& y) { return norm2(g, x) < norm2(g, y); });
            }
            out.conv.row(0) = v[0];
            out.conv.row(1) = v[1];
            out.conv.row(2) = v[2];
            right_handed(out.conv, basis, 2);
            out.family = 4;
            return true;
        }
        case 4:
            return monoclinic_setting(ax, g, basis, vectors, tol, out);
        case 2:
            out.bravais = Bravais::aP;
            out.conv = IMat3::Identity();
            out.family = 6;
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------
// The standard primitive cell in terms of the conventional one: primitive = P @ conv,
// with P stored times 2 so that it is integral.

IMat3 twice_primitive_of_conventional(Bravais b) {
    IMat3 p;
    switch (b) {
        case Bravais::cF:
        case Bravais::oF: p << 0, 1, 1, 1, 0, 1, 1, 1, 0; break;
        case Bravais::cI:
        case Bravais::tI:
        case Bravais::oI: p << -1, 1, 1, 1, -1, 1, 1, 1, -1; break;
        case Bravais::oC: p << 1, -1, 0, 1, 1, 0, 0, 0, 2; break;
        case Bravais::mC: p << 1, 1, 0, -1, 1, 0, 0, 0, 2; break;
        default: p = 2 * IMat3::Identity(); break;
    }
    return p;
}

double angle(const Mat3& g, int i, int j) {
    double c = g(i, j) / std::sqrt(g(i, i) * g(j, j));
    c = std::max(-1.0, std::min(1.0, c));
    return std::acos(c) * degrees;
}

// Reciprocal angles (degrees) of the rows of a cell: k_alpha, k_beta, k_gamma.
Vec3 reciprocal_angles(const Mat3& cell) {
    const Mat3 rec = cell.inverse().transpose();
    const Mat3 g = rec * rec.transpose();
    return Vec3(angle(g, 1, 2), angle(g, 0, 2), angle(g, 0, 1));
}

// ---------------------------------------------------------------------------------------
// Step 4 for triclinic lattices: the Niggli-reduced reciprocal cell, ordered so that
// k_gamma is the smallest (all reciprocal angles non-acute) or the largest (all acute).

bool triclinic(const Mat3& basis, double tol, IMat3& to_standard, int& code) {
    const Mat3 rec = basis.inverse().transpose();
    Reduced r;
    if (!niggli(rec, reduction_eps, r)) return false;
    // direct dual of the reduced reciprocal basis: inv(m)^T @ basis
    IMat3 dual = unimodular_inverse(r.m).transpose();
    const Mat3 g = r.basis * r.basis.transpose();
    // cosines of the reciprocal angles between rows (1,2), (0,2), (0,1)
    const double ca = g(1, 2) / std::sqrt(g(1, 1) * g(2, 2));
    const double cb = g(0, 2) / std::sqrt(g(0, 0) * g(2, 2));
    const double cg = g(0, 1) / std::sqrt(g(0, 0) * g(1, 1));
    const bool acute = ca > reduction_eps && cb > reduction_eps && cg > reduction_eps;
    // The pair of reciprocal vectors forming k_gamma: the smallest angle (largest cosine)
    // for the non-acute type, the largest angle (smallest cosine) for the acute type.
    // Ties go to the first pair in the order (0,1), (0,2), (1,2).
    const double cos_pair[3] = {cg, cb, ca};  // pairs (0,1), (0,2), (1,2)
    int pick = 0;
    for (int i = 1; i < 3; ++i) {
        if (acute ? cos_pair[i] < cos_pair[pick] : cos_pair[i] > cos_pair[pick]) pick = i;
    }
    static const int order[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    IMat3 perm = IMat3::Zero();
    for (int i = 0; i < 3; ++i) perm(i, order[pick][i]) = 1;
    // Reordering the reciprocal rows reorders the dual rows the same way.
    dual = perm * dual;
    if (idet(perm) < 0) dual = -dual;  // keep the handedness
    if ((dual.cast<double>() * basis).determinant() < 0) dual = -dual;  // right-handed
    to_standard = dual;
    const double kg_cos = cos_pair[pick];
    const bool right_angle = std::fabs(kg_cos) <= 2 * tol;
    code = acute ? (right_angle ? 24 : 22) : (right_angle ? 23 : 21);
    return true;
}

// The holohedry of a crystal whose Laue group is `laue`, within the lattice's point
// group: the lattice operations of the crystal's family, oriented by the crystal's axes.
// A lattice whose metric happens to be more symmetric than its crystal gets the
// crystal's lattice.
std::vector<IMat3> crystal_holohedry(const std::vector<IMat3>& laue, const std::vector<IMat3>& lattice) {
    const std::vector<Axis> ax = axes(laue);
    int threes = 0, fours = 0, sixes = 0, twos = 0;
    for (const Axis& a : ax) {
        threes += a.order == 3;
        fours += a.order == 4;
        sixes += a.order == 6;
        twos += a.order == 2;
    }
    auto fixing = [&](const std::vector<IVec3>& fixed) {
        std::vector<IMat3> out;
        for (const IMat3& w : lattice) {
            bool keeps = true;
            for (const IVec3& n : fixed) keeps = keeps && primitive_direction(n * w) == n;
            if (keeps) out.push_back(w);
        }
        return out;
    };
    if (threes >= 4) return lattice;                                      // cubic
    if (sixes == 1) return fixing(axes_of_order(ax, 6));                  // hexagonal
    if (threes == 1) return fixing(axes_of_order(ax, 3));                 // trigonal
    if (fours == 1) return fixing(axes_of_order(ax, 4));                  // tetragonal
    if (twos == 3) return fixing(axes_of_order(ax, 2));                   // orthorhombic
    std::vector<IMat3> out;                                               // monoclinic, triclinic
    for (const IMat3& w : laue) {
        if (contains(lattice, w)) out.push_back(w);
    }
    return out;
}

float f32(double x) { return static_cast<float>(x); }

}  // namespace

// ---------------------------------------------------------------------------------------

const char* bravais_symbol(Bravais b) {
    static const char* const names[] = {"cP", "cF", "cI", "tP", "tI", "oP", "oF",
                                        "oI", "oC", "hP", "hR", "mP", "mC", "aP"};
    return names[static_cast<int>(b)];
}

const char* variant_name(int code) {
    static const char* const names[25] = {
        "CUB",   "FCC",   "BCC",   "TET",   "BCT1",  "BCT2",  "ORC",   "ORCF1", "ORCF2",
        "ORCF3", "ORCI",  "ORCC",  "HEX",   "RHL1",  "RHL2",  "MCL",   "MCLC1", "MCLC2",
        "MCLC3", "MCLC4", "MCLC5", "TRI1a", "TRI1b", "TRI2a", "TRI2b"};
    return code >= 0 && code < 25 ? names[code] : "";
}

IMat3 unimodular_inverse(const IMat3& m) {
    // adjugate; for |det| = 1 this is the inverse times det
    IMat3 adj;
    adj(0, 0) = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    adj(0, 1) = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    adj(0, 2) = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    adj(1, 0) = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    adj(1, 1) = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    adj(1, 2) = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    adj(2, 0) = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    adj(2, 1) = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    adj(2, 2) = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    return idet(m) < 0 ? IMat3(-adj) : adj;
}

Mat3 standard_cell(const Result& r) {
    const double a = r.a, b = r.b, c = r.c;
    Mat3 m = Mat3::Zero();
    switch (r.bravais) {
        case Bravais::cP: m << a, 0, 0, 0, a, 0, 0, 0, a; break;
        case Bravais::cF: m << 0, a / 2, a / 2, a / 2, 0, a / 2, a / 2, a / 2, 0; break;
        case Bravais::cI: m << -a / 2, a / 2, a / 2, a / 2, -a / 2, a / 2, a / 2, a / 2, -a / 2; break;
        case Bravais::tP: m << a, 0, 0, 0, a, 0, 0, 0, c; break;
        case Bravais::tI: m << -a / 2, a / 2, c / 2, a / 2, -a / 2, c / 2, a / 2, a / 2, -c / 2; break;
        case Bravais::oP: m << a, 0, 0, 0, b, 0, 0, 0, c; break;
        case Bravais::oF: m << 0, b / 2, c / 2, a / 2, 0, c / 2, a / 2, b / 2, 0; break;
        case Bravais::oI: m << -a / 2, b / 2, c / 2, a / 2, -b / 2, c / 2, a / 2, b / 2, -c / 2; break;
        case Bravais::oC: m << a / 2, -b / 2, 0, a / 2, b / 2, 0, 0, 0, c; break;
        case Bravais::hP: {
            const double h = a * std::sqrt(3.0) / 2;
            m << a / 2, -h, 0, a / 2, h, 0, 0, 0, c;
            break;
        }
        case Bravais::hR: {
            const double al = r.alpha / degrees;
            const double ch = std::cos(al / 2), sh = std::sin(al / 2), ca = std::cos(al);
            m << a * ch, -a * sh, 0, a * ch, a * sh, 0, a * ca / ch, 0,
                a * std::sqrt(1 - ca * ca / (ch * ch));
            break;
        }
        case Bravais::mP: {
            const double al = r.alpha / degrees;
            m << a, 0, 0, 0, b, 0, 0, c * std::cos(al), c * std::sin(al);
            break;
        }
        case Bravais::mC: {
            const double al = r.alpha / degrees;
            m << a / 2, b / 2, 0, -a / 2, b / 2, 0, 0, c * std::cos(al), c * std::sin(al);
            break;
        }
        case Bravais::aP: {
            const double al = r.alpha / degrees, be = r.beta / degrees, ga = r.gamma / degrees;
            const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga), sg = std::sin(ga);
            const double v = std::sqrt(std::max(0.0, sg * sg - ca * ca - cb * cb + 2 * ca * cb * cg));
            m << a, 0, 0, b * cg, b * sg, 0, c * cb, c * (ca - cb * cg) / sg, c * v / sg;
            break;
        }
    }
    return m;
}

Status classify(const Mat3& cell, double tol, Result& out, Operations crystal) {
    if (!(std::isfinite(tol) && tol > 0)) return Status::bad_tol;
    if (!cell.allFinite()) return Status::not_finite;
    // Lengths and volume of the cell divided by its longest vector, so that neither
    // overflows nor underflows at any finite scale.
    const double longest = std::max({cell.row(0).cwiseAbs().maxCoeff(), cell.row(1).cwiseAbs().maxCoeff(),
                                     cell.row(2).cwiseAbs().maxCoeff()});
    if (!(longest > 0)) return Status::degenerate;
    const Mat3 shape = cell / longest;
    const double la = shape.row(0).norm(), lb = shape.row(1).norm(), lc = shape.row(2).norm();
    const double volume = shape.determinant();
    if (!(la > 0 && lb > 0 && lc > 0) || !(std::fabs(volume) >= min_volume_ratio * la * lb * lc)) {
        return Status::degenerate;
    }
    const double edge = std::cbrt(std::fabs(volume));
    const double scale = longest * edge;  // the cube root of the cell's volume
    const Mat3 unit = shape / edge;

    // Step 1: reduce.
    Reduced red;
    if (!niggli(unit, reduction_eps, red)) return Status::no_reduction;
    const Mat3& basis = red.basis;
    const Mat3 g = basis * basis.transpose();
    const std::vector<Candidate> vectors = lattice_vectors(basis);

    // Step 2 and 3: the point group and the setting; a tolerance that admits a set of
    // operations which is not a lattice point group is halved until it does.
    std::vector<IMat3> group;
    Setting set;
    double t = tol;
    bool found = false;
    // Operations of the crystal, in the reduced basis: W' = m W m^-1, with inversion.
    std::vector<IMat3> crystal_ops;
    if (crystal.ops) {
        const IMat3 inv = unimodular_inverse(red.m);
        for (int i = 0; i < crystal.count; ++i) {
            const IMat3 w = red.m * crystal.ops[i] * inv;
            if (!contains(crystal_ops, w)) crystal_ops.push_back(w);
            if (!contains(crystal_ops, IMat3(-w))) crystal_ops.push_back(-w);
        }
    }
    for (int attempt = 0; attempt <= tolerance_halvings && !found; ++attempt, t /= 2) {
        double largest_miss = 0;
        group = point_group(g, vectors, t, largest_miss);
        if (!crystal_ops.empty()) group = crystal_holohedry(crystal_ops, group);
        const std::vector<Axis> ax = axes(group);
        const bool clean = crystal_ops.empty() && largest_miss <= 0.25 && valid_order(group.size());
        if (!clean && !is_group(group, ax)) continue;
        found = setting(group, ax, g, basis, vectors, t, set);
        if (std::getenv("VORZI_DEBUG")) fprintf(stderr, "attempt %d size %zu found %d\n", attempt, group.size(), found);
    }
    if (!found) {
        group = {IMat3::Identity(), IMat3(-IMat3::Identity())};
        set.bravais = Bravais::aP;
        set.conv = IMat3::Identity();
        set.family = 6;
    }
    // The metric averaged over the group: exactly symmetric, and equal to the measured
    // one for a lattice exactly on its symmetry (to rounding).
    Mat3 gs = Mat3::Zero();
    for (const IMat3& w : group) gs += w.cast<double>() * g * w.cast<double>().transpose();
    gs /= static_cast<double>(group.size());

    // Step 3 (continued) and 4: standard parameters and the variant.
    IMat3 to_std;  // standard primitive rows in the reduced basis
    int code = -1;
    Result r;
    r.bravais = set.bravais;
    if (set.family == 6) {
        if (!triclinic(basis, tol, to_std, code)) return Status::no_reduction;
        const Mat3 gp = to_std.cast<double>() * gs * to_std.cast<double>().transpose();
        r.a = std::sqrt(gp(0, 0));
        r.b = std::sqrt(gp(1, 1));
        r.c = std::sqrt(gp(2, 2));
        r.alpha = angle(gp, 1, 2);
        r.beta = angle(gp, 0, 2);
        r.gamma = angle(gp, 0, 1);
    } else {
        const IMat3 p2 = twice_primitive_of_conventional(set.bravais) * set.conv;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (p2(i, j) % 2 != 0) return Status::no_reduction;  // not a lattice vector
            }
        }
        to_std = p2 / 2;
        const Mat3 gc = set.conv.cast<double>() * gs * set.conv.cast<double>().transpose();
        // Lengths at unit volume: every decision below is scale-free and stays in range.
        const double A = std::sqrt(gc(0, 0)), B = std::sqrt(gc(1, 1)), C = std::sqrt(gc(2, 2));
        switch (set.bravais) {
            case Bravais::cP: r.a = A; code = 0; break;
            case Bravais::cF: r.a = A; code = 1; break;
            case Bravais::cI: r.a = A; code = 2; break;
            case Bravais::tP: r.a = A; r.c = C; code = 3; break;
            case Bravais::tI: r.a = A; r.c = C; code = C < A ? 4 : 5; break;
            case Bravais::oP: r.a = A; r.b = B; r.c = C; code = 6; break;
            case Bravais::oF: {
                r.a = A; r.b = B; r.c = C;
                const double ia = 1 / (A * A), ib = 1 / (B * B), ic = 1 / (C * C);
                const double q = ia - ib - ic;
                code = std::fabs(q) <= 2 * tol * (ia + ib + ic) ? 9 : q > 0 ? 7 : 8;
                break;
            }
            case Bravais::oI: r.a = A; r.b = B; r.c = C; code = 10; break;
            case Bravais::oC: r.a = A; r.b = B; r.c = C; code = 11; break;
            case Bravais::hP: r.a = A; r.c = C; code = 12; break;
            case Bravais::hR:
                r.a = A;
                r.alpha = angle(gc, 0, 1);
                code = r.alpha < 90 ? 13 : 14;
                break;
            case Bravais::mP:
                r.a = A; r.b = B; r.c = C; r.alpha = angle(gc, 1, 2);
                code = 15;
                break;
            case Bravais::mC: {
                r.a = A; r.b = B; r.c = C; r.alpha = angle(gc, 1, 2);
                const Vec3 k = reciprocal_angles(standard_cell(r));
                const double cos_kg = std::cos(k(2) / degrees);
                if (std::fabs(cos_kg) <= 2 * tol) {
                    code = 17;
                } else if (k(2) > 90) {
                    code = 16;
                } else {
                    const double al = r.alpha / degrees, sa = std::sin(al);
                    const double f = B * std::cos(al) / C + B * B * sa * sa / (A * A);
                    code = std::fabs(f - 1) <= 4 * tol ? 19 : f < 1 ? 18 : 20;
                }
                break;
            }
            case Bravais::aP: break;
        }
    }
    r.code = code;
    r.a *= scale;
    r.b *= scale;
    r.c *= scale;
    // Of the settings that the lattice's rotations make equivalent (same parameters, same
    // variant), the one whose change of cell is closest to the identity: a cell given in
    // the standard setting keeps its own vectors. Ties go to the first in the group.
    {
        std::int64_t best = -1;
        IMat3 chosen = to_std;
        for (const IMat3& w : group) {
            if (idet(w) != 1) continue;
            const IMat3 candidate = mul(to_std, w);
            const IMat3 to_cell = unimodular_inverse(mul(candidate, red.m));
            const std::int64_t distance = (to_cell - IMat3::Identity()).cwiseAbs().sum();
            if (best < 0 || distance < best) {
                best = distance;
                chosen = candidate;
            }
        }
        to_std = chosen;
    }
    r.to_primitive = mul(to_std, red.m);
    // For a left-handed cell the reduced basis is left-handed too; the standard cell is
    // right-handed in the cell's frame whatever the cell's handedness: to_std was made
    // right-handed in Cartesian space above, so nothing more is needed here.
    r.row = {f32(code), f32(r.a), f32(r.b), f32(r.c), 0.0f, 0.0f};
    if (set.bravais == Bravais::hR) {
        r.row[4] = f32(r.alpha);
    } else if (set.bravais == Bravais::mP || set.bravais == Bravais::mC) {
        r.row[5] = f32(r.alpha);
    }
    out = r;
    return Status::ok;
}

}  // namespace lattice
