// Step 1: the Niggli reduction (Krivy and Gruber, in the numerically stable form of
// Grosse-Kunstleve, Sauter and Adams, Acta Cryst. A60 (2004) 1) of the rows of a basis,
// tracking the integer matrix m with reduced == m @ original. The metric is recomputed
// as the steps change the basis.
#include "internal.h"

#include <cmath>
#include <limits>
#include <utility>

namespace lattice {
namespace detail {

namespace {

// x rounded to the nearest integer, ties to even, as nearbyint rounds it in the default
// mode but without the call: below 2^52 in magnitude, adding and subtracting 2^52 with
// x's sign leaves the integer. A result of zero may have the other sign than nearbyint's,
// which the only use below (a multiple of magnitude at least 1) cannot see.
inline double nearest_integer(double x) {
    constexpr double two52 = 4503599627370496.0;
    if (!(std::fabs(x) < two52)) return x;  // an integer already, infinite or NaN
    const double shift = x < 0 ? -two52 : two52;
    return (x + shift) - shift;
}

// Size reduction before the Niggli steps: each vector shortened by the nearest integer
// multiple of each other one until none shortens. The Niggli steps subtract one vector
// at a time, so a basis as skewed as k a + k b + c would take of the order of k of them;
// this takes of the order of log k. True when it settled, and then norm holds the rows'
// squared lengths and dots the products of rows (1, 2), (0, 2) and (0, 1), as the last
// sweep computed them on the final basis.
bool size_reduce(Mat3& basis, IMat3& m, double (&norm)[3], double (&dots)[3]) {
    // Each row's squared length, kept while the row is unchanged (the same expression on
    // the same entries).
    norm[0] = basis.row(0).squaredNorm();
    norm[1] = basis.row(1).squaredNorm();
    norm[2] = basis.row(2).squaredNorm();
    for (int sweep = 0; sweep < reduction_max_iterations; ++sweep) {
        bool changed = false;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (i == j) continue;
                const double bj = norm[j];
                const double d = basis.row(i).dot(basis.row(j));
                if (i < j) dots[3 - i - j] = d;
                // |d| <= bj / 2 (exact: bj / 2 is, above the subnormals) rounds the quotient
                // to at most 1/2 in magnitude, and then q is 0: nothing to try.
                if (std::fabs(d) <= 0.5 * bj && bj >= 1e-300) continue;
                const double q = nearest_integer(d / bj);
                if (!(std::fabs(q) >= 1 && std::fabs(q) < 1e15)) continue;
                const Vec3 shorter = basis.row(i) - q * basis.row(j);
                const double shorter2 = shorter.squaredNorm();
                if (!(shorter2 < norm[i])) continue;
                basis.row(i) = shorter;
                norm[i] = shorter2;
                m.row(i) -= static_cast<std::int64_t>(q) * m.row(j);
                changed = true;
            }
        }
        if (!changed) return true;
    }
    return false;
}

}  // namespace

bool niggli(const Mat3& start, double eps, Reduced& out) {
    Mat3 basis = start;
    IMat3 m = IMat3::Identity();
    double norm[3], dots[3];
    const bool settled = size_reduce(basis, m, norm, dots);
    // new rows = t @ rows. Every t below but that of N8 has entries in {-1, 0, 1} and at most
    // two non-zero entries in a row: each new entry is then one rounding of the sum of at
    // most two non-zero products (adding a zero is exact, and a sum of zeros is -0 only
    // when every term is), the same bits in any order of summation. N8 sums three rows
    // and keeps the generic product's order.
    auto apply = [&](const IMat3& t) {
        Mat3 next;
        for (int i = 0; i < 3; ++i) {
            const double t0 = static_cast<double>(t(i, 0)), t1 = static_cast<double>(t(i, 1)),
                         t2 = static_cast<double>(t(i, 2));
            for (int j = 0; j < 3; ++j) next(i, j) = (t0 * basis(0, j) + t1 * basis(1, j)) + t2 * basis(2, j);
        }
        basis = next;
        m = mul(t, m);
    };
    auto apply_n8 = [&](const IMat3& t) {
        basis = t.cast<double>() * basis;
        m = mul(t, m);
    };
    auto lt = [eps](double x, double y) { return x < y - eps; };
    auto gt = [eps](double x, double y) { return y < x - eps; };
    auto eq = [&](double x, double y) { return !lt(x, y) && !lt(y, x); };
    // The metric's entries, each the same expression on the rows as the step that changes
    // them recomputes. A step that permutes or negates rows permutes or negates them
    // exactly (only the sign of a zero may differ, which no comparison below sees); a step
    // that changes one row recomputes the entries involving it.
    double A = 0, B = 0, C = 0, xi = 0, eta = 0, zeta = 0;
    auto length_a = [&] { const Vec3 a = row(basis, 0); A = a.dot(a); };
    auto length_b = [&] { const Vec3 b = row(basis, 1); B = b.dot(b); };
    auto length_c = [&] { const Vec3 c = row(basis, 2); C = c.dot(c); };
    auto dot_bc = [&] { xi = 2 * row(basis, 1).dot(row(basis, 2)); };
    auto dot_ac = [&] { eta = 2 * row(basis, 0).dot(row(basis, 2)); };
    auto dot_ab = [&] { zeta = 2 * row(basis, 0).dot(row(basis, 1)); };
    auto all = [&] {
        length_a();
        length_b();
        length_c();
        dot_bc();
        dot_ac();
        dot_ab();
    };
    if (settled) {  // the same expressions on the same rows
        A = norm[0];
        B = norm[1];
        C = norm[2];
        xi = 2 * dots[0];
        eta = 2 * dots[1];
        zeta = 2 * dots[2];
    } else {
        all();
    }
    for (int iteration = 0; iteration < reduction_max_iterations; ++iteration) {
        // With every entry of the basis finite (A, B and C are), a step leaves the rows it
        // does not change as they were (it adds zero products); otherwise a product with
        // zero need not be zero, and the whole metric is recomputed after the step.
        const bool finite = A + B + C <= std::numeric_limits<double>::max();
        IMat3 t;
        if (gt(A, B) || (eq(A, B) && gt(std::fabs(xi), std::fabs(eta)))) {  // N1
            t << 0, -1, 0, -1, 0, 0, 0, 0, -1;
            apply(t);
            if (!finite) {
                all();
            } else {
                std::swap(A, B);  // a, b = -b, -a
                std::swap(xi, eta);
            }
            continue;
        }
        if (gt(B, C) || (eq(B, C) && gt(std::fabs(eta), std::fabs(zeta)))) {  // N2
            t << -1, 0, 0, 0, 0, -1, 0, -1, 0;
            apply(t);
            if (!finite) {
                all();
            } else {
                std::swap(B, C);  // b, c = -c, -b
                std::swap(eta, zeta);
            }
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
            if (!finite) {
                all();
            } else {
                if (f[1] * f[2] < 0) xi = -xi;
                if (f[0] * f[2] < 0) eta = -eta;
                if (f[0] * f[1] < 0) zeta = -zeta;
            }
            continue;
        }
        if (lt(B, std::fabs(xi)) || (eq(xi, B) && lt(2 * eta, zeta)) ||
            (eq(xi, -B) && lt(zeta, 0))) {  // N5: c -= sign(xi) b
            t << 1, 0, 0, 0, 1, 0, 0, xi > 0 ? -1 : 1, 1;
            apply(t);
            if (!finite) {
                all();
            } else {
                length_c();
                dot_bc();
                dot_ac();
            }
            continue;
        }
        if (lt(A, std::fabs(eta)) || (eq(eta, A) && lt(2 * xi, zeta)) ||
            (eq(eta, -A) && lt(zeta, 0))) {  // N6: c -= sign(eta) a
            t << 1, 0, 0, 0, 1, 0, eta > 0 ? -1 : 1, 0, 1;
            apply(t);
            if (!finite) {
                all();
            } else {
                length_c();
                dot_bc();
                dot_ac();
            }
            continue;
        }
        if (lt(A, std::fabs(zeta)) || (eq(zeta, A) && lt(2 * xi, eta)) ||
            (eq(zeta, -A) && lt(eta, 0))) {  // N7: b -= sign(zeta) a
            t << 1, 0, 0, zeta > 0 ? -1 : 1, 1, 0, 0, 0, 1;
            apply(t);
            if (!finite) {
                all();
            } else {
                length_b();
                dot_bc();
                dot_ab();
            }
            continue;
        }
        const double s = xi + eta + zeta + A + B;
        if (lt(s, 0) || (eq(s, 0) && gt(2 * (A + eta) + zeta, 0))) {  // N8: c += a + b
            t << 1, 0, 0, 0, 1, 0, 1, 1, 1;
            apply_n8(t);
            if (!finite) {
                all();
            } else {
                length_c();
                dot_bc();
                dot_ac();
            }
            continue;
        }
        out.basis = basis;
        out.m = m;
        return true;
    }
    out.basis = basis;  // as far as it went
    out.m = m;
    return false;
}

}  // namespace detail
}  // namespace lattice
