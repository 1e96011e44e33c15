// Step 4: the standard parameters and the variant from the conventional axes, the
// boundaries between variants within the tolerance. Triclinic lattices take their
// standard cell from the Niggli-reduced reciprocal cell.
#include "internal.h"

#include <algorithm>
#include <cmath>

namespace lattice {
namespace detail {

namespace {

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

// The angle between the first two reciprocal vectors of a cell (k_gamma).
double reciprocal_gamma(const Mat3& cell) {
    const Mat3 rec = cell.inverse().transpose();
    const Mat3 g = rec * rec.transpose();
    return angle(g, 0, 1);
}

// Step 4 for triclinic lattices: the Niggli-reduced reciprocal cell, ordered so that
// k_gamma is the smallest angle (all reciprocal angles non-acute, TRI1a and TRI2a) or lies
// between the two reciprocal vectors of the smallest dot product (all acute, TRI1b and
// TRI2b). For the acute type the convention names the largest angle; the two differ
// when the lengths differ enough, and then its N = (-1/2, -1/2, 1/2), half of
// -b1 - b2 + b3, lies outside the first zone: that vector is the shortest of its class
// modulo twice the lattice, so N lies on the zone's surface, exactly when b1 . b2 is the
// smallest of the three dot products. Every other point of either type lies on the
// surface in any order.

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
    // for the non-acute type, the smallest dot product for the acute type. Ties go to
    // the first pair in the order (0,1), (0,2), (1,2).
    const double cos_pair[3] = {cg, cb, ca};  // pairs (0,1), (0,2), (1,2)
    const double dot_pair[3] = {g(0, 1), g(0, 2), g(1, 2)};
    int pick = 0;
    for (int i = 1; i < 3; ++i) {
        if (acute ? dot_pair[i] < dot_pair[pick] : cos_pair[i] > cos_pair[pick]) pick = i;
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

}  // namespace

double angle(const Mat3& g, int i, int j) {
    double c = g(i, j) / std::sqrt(g(i, i) * g(j, j));
    c = std::max(-1.0, std::min(1.0, c));
    return std::acos(c) * degrees;
}

bool variant(const Setting& set, const Mat3& gs, const Mat3& basis, double tol, Result& r,
             IMat3& to_std) {
    // Lengths at unit volume; r.bravais is set by the caller.
    int code = -1;
    if (set.family == 6) {
        if (!triclinic(basis, tol, to_std, code)) return false;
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
                if (p2(i, j) % 2 != 0) return false;  // not a lattice vector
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
                const double k_gamma = reciprocal_gamma(standard_cell(r));
                const double cos_kg = std::cos(k_gamma / degrees);
                if (std::fabs(cos_kg) <= 2 * tol) {
                    code = 17;
                } else if (k_gamma > 90) {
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
    return true;
}

}  // namespace detail
}  // namespace lattice
