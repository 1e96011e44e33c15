// Step 1: the Niggli reduction (Krivy and Gruber, in the numerically stable form of
// Grosse-Kunstleve, Sauter and Adams, Acta Cryst. A60 (2004) 1) of the rows of a basis,
// tracking the integer matrix m with reduced == m @ original. The metric is recomputed
// from the basis after every change.
#include "internal.h"

#include <cmath>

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
// this takes of the order of log k.
void size_reduce(Mat3& basis, IMat3& m) {
    for (int sweep = 0; sweep < reduction_max_iterations; ++sweep) {
        bool changed = false;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (i == j) continue;
                const double bj = basis.row(j).squaredNorm();
                const double q = nearest_integer(basis.row(i).dot(basis.row(j)) / bj);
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

}  // namespace

bool niggli(const Mat3& start, double eps, Reduced& out) {
    Mat3 basis = start;
    IMat3 m = IMat3::Identity();
    size_reduce(basis, m);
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
            apply_n8(t);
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
