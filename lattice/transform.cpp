// Step 5: the integer change of cell to the standard primitive cell, and that cell
// itself from a result's lattice and parameters.
#include "internal.h"

#include <cmath>

namespace lattice {
namespace detail {

namespace {

float f32(double x) { return static_cast<float>(x); }

// The adjugate: the inverse times the determinant.
IMat3 adjugate(const IMat3& m) {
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
    return adj;
}


}  // namespace

void transform(const std::vector<IMat3>& group, const std::vector<int>& dets, const IMat3& reduced_from_cell,
               const IMat3& to_std, Result& r) {
    // Of the settings that the lattice's rotations make equivalent (same parameters, same
    // variant), the one whose change of cell is closest to the identity: a cell given in
    // the standard setting keeps its own vectors. Ties go to the first in the group, so
    // the first at distance 0 ends the search.
    //
    // The change of cell of to_std W is (to_std W m)^-1 = m^-1 W^-1 to_std^-1, for a
    // rotation W (det 1) with W^-1 its adjugate: two products per rotation, row by row,
    // given up once the distance so far reaches the best one.
    const IMat3 left_m = unimodular_inverse(reduced_from_cell), right_m = unimodular_inverse(to_std);
    const std::int64_t* left = left_m.data();
    const std::int64_t* right = right_m.data();
    std::int64_t best = -1;
    const IMat3* chosen = nullptr;
    for (std::size_t k = 0; k < group.size(); ++k) {
        if (dets[k] != 1) continue;
        const std::int64_t* m = group[k].data();
        // the adjugate, row major
        const std::int64_t inv[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                                     m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                                     m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
        std::int64_t distance = 0;
        for (int i = 0; i < 3 && (best < 0 || distance < best); ++i) {
            const std::int64_t* l = left + 3 * i;
            std::int64_t x[3];  // row i of left W^-1
            for (int j = 0; j < 3; ++j) x[j] = l[0] * inv[j] + l[1] * inv[3 + j] + l[2] * inv[6 + j];
            for (int j = 0; j < 3; ++j) {
                const std::int64_t y = x[0] * right[j] + x[1] * right[3 + j] + x[2] * right[6 + j];
                const std::int64_t off = y - (i == j ? 1 : 0);
                distance += off < 0 ? -off : off;
            }
        }
        if (best < 0 || distance < best) {
            best = distance;
            chosen = &group[k];
            if (distance == 0) break;
        }
    }
    const IMat3 chosen_std = chosen ? mul(to_std, *chosen) : to_std;
    r.to_primitive = mul(chosen_std, reduced_from_cell);
    // For a left-handed cell the reduced basis is left-handed too; the standard cell is
    // right-handed in the cell's frame whatever the cell's handedness: to_std was made
    // right-handed in Cartesian space in the variant step, so nothing more is needed here.
    r.row = {f32(r.code), f32(r.a), f32(r.b), f32(r.c), 0.0f, 0.0f};
    if (r.bravais == Bravais::hR) {
        r.row[4] = f32(r.alpha);
    } else if (r.bravais == Bravais::mP || r.bravais == Bravais::mC) {
        r.row[5] = f32(r.alpha);
    }
}

}  // namespace detail

using detail::degrees;
using detail::idet;

IMat3 unimodular_inverse(const IMat3& m) {
    // the adjugate; for |det| = 1 this is the inverse times det
    const IMat3 adj = detail::adjugate(m);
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

}  // namespace lattice
