// Step 3: the conventional axes of the lattice's Bravais lattice from its point group,
// in the convention's setting. conv holds the conventional vectors as integer rows in the
// reduced basis.
#include "internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lattice {
namespace detail {

namespace {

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

// How many axes are of that order, and the first three of them, in their order.
int of_order(const std::vector<Axis>& ax, int order, IVec3 (&first)[3]) {
    int count = 0;
    for (const Axis& a : ax) {
        if (a.order == order) {
            if (count < 3) first[count] = a.n;
            ++count;
        }
    }
    return count;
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

#if defined(__SSE2__)
// The candidates' coefficients as 16-bit integers, one array per coefficient, padded with
// zeros to whole registers of eight (the padding is skipped).
struct CoefficientLanes {
    static constexpr std::size_t lanes = (candidate_count + 7) / 8 * 8;
    alignas(16) std::int16_t n[3][lanes];
    CoefficientLanes() : n() {
        const std::array<IVec3, candidate_count>& c = candidate_coefficients();
        for (std::size_t i = 0; i < candidate_count; ++i) {
            for (int k = 0; k < 3; ++k) n[k][i] = static_cast<std::int16_t>(c[i](k));
        }
    }
};

// The candidates n with n . r = 0, in their order, eight at a time in 16-bit lanes: exact
// while every |r_k| is at most 4096 (|n_k| <= 2, so each sum stays within 16 bits). False
// (nothing written) when r is beyond that.
bool in_plane_of(std::int64_t r0, std::int64_t r1, std::int64_t r2, const std::vector<Candidate>& vectors,
                 std::array<const Candidate*, candidate_count>& in_plane, std::size_t& count) {
    constexpr std::int64_t bound = 4096;
    if (r0 < -bound || r0 > bound || r1 < -bound || r1 > bound || r2 < -bound || r2 > bound) return false;
    static const CoefficientLanes table;
    const __m128i a = _mm_set1_epi16(static_cast<std::int16_t>(r0));
    const __m128i b = _mm_set1_epi16(static_cast<std::int16_t>(r1));
    const __m128i c = _mm_set1_epi16(static_cast<std::int16_t>(r2));
    const __m128i zero = _mm_setzero_si128();
    const Candidate* first = vectors.data();
    count = 0;
    for (std::size_t at = 0; at < CoefficientLanes::lanes; at += 8) {
        const __m128i d = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(table.n[0] + at)), a),
                          _mm_mullo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(table.n[1] + at)), b)),
            _mm_mullo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(table.n[2] + at)), c));
        // two bits per lane; the even ones
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(d, zero))) & 0x5555u;
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t i = at + static_cast<std::size_t>(__builtin_ctz(bits)) / 2;
            if (i < candidate_count) in_plane[count++] = first + i;
        }
    }
    return true;
}
#else
bool in_plane_of(std::int64_t, std::int64_t, std::int64_t, const std::vector<Candidate>&,
                 std::array<const Candidate*, candidate_count>&, std::size_t&) {
    return false;
}
#endif

// The shortest lattice vector in the plane normal to a two-fold axis: the integer
// vectors n with n W = -n. Returns a reduced basis (p, q) of that plane lattice.
bool plane_basis(const IMat3& w2, const Mat3& g, const std::vector<Candidate>& vectors, IVec3& p,
                 IVec3& q) {
    std::array<const Candidate*, candidate_count> in_plane;  // no allocation per cell
    std::size_t count = 0;
    IMat3 w_plus = w2;  // n (W + I) = 0, every column at once (no branch per column)
    for (int j = 0; j < 3; ++j) w_plus(j, j) += 1;
    // For a two-fold rotation W + I has rank 1: its columns are multiples of one of them,
    // r, and n (W + I) = 0 is n . r = 0.
    int nonzero = -1;
    for (int j = 0; j < 3 && nonzero < 0; ++j) {
        if (w_plus(0, j) != 0 || w_plus(1, j) != 0 || w_plus(2, j) != 0) nonzero = j;
    }
    bool rank_one = nonzero >= 0;
    for (int j = 0; j < 3 && rank_one; ++j) {
        rank_one = cross(IVec3(w_plus.col(j).transpose()), IVec3(w_plus.col(nonzero).transpose())).isZero();
    }
    if (rank_one) {
        const std::int64_t r0 = w_plus(0, nonzero), r1 = w_plus(1, nonzero), r2 = w_plus(2, nonzero);
        if (!in_plane_of(r0, r1, r2, vectors, in_plane, count)) {
            for (const Candidate& v : vectors) {
                const std::int64_t* n = v.n.data();
                if (n[0] * r0 + n[1] * r1 + n[2] * r2 == 0 && count < in_plane.size()) in_plane[count++] = &v;
            }
        }
    } else {
        for (const Candidate& v : vectors) {
            const std::int64_t x = v.n(0) * w_plus(0, 0) + v.n(1) * w_plus(1, 0) + v.n(2) * w_plus(2, 0);
            const std::int64_t y = v.n(0) * w_plus(0, 1) + v.n(1) * w_plus(1, 1) + v.n(2) * w_plus(2, 1);
            const std::int64_t z = v.n(0) * w_plus(0, 2) + v.n(1) * w_plus(1, 2) + v.n(2) * w_plus(2, 2);
            if ((x | y | z) == 0 && count < in_plane.size()) in_plane[count++] = &v;
        }
    }
    const Candidate* best_p = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const Candidate* v = in_plane[i];
        if (!best_p || v->norm2 < best_p->norm2) best_p = v;
    }
    if (!best_p) return false;
    const Candidate* best_q = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const Candidate* v = in_plane[i];
        const std::int64_t* x = best_p->n.data();
        const std::int64_t* y = v->n.data();
        if (x[1] * y[2] == x[2] * y[1] && x[2] * y[0] == x[0] * y[2] && x[0] * y[1] == x[1] * y[0]) continue;  // parallel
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
                        const std::vector<Candidate>& vectors, Setting& out) {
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
    IVec3 b = IVec3::Zero(), c = IVec3::Zero();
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
        // c: the shortest vector completing b to a basis of the plane lattice, on the
        // side making alpha < 90. No order between |b| and |c|: in this (reduced) setting
        // every special point of the convention's formulas lies on the zone's surface,
        // while forcing |c| >= |b| gives a very oblique cell in which some do not.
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

}  // namespace

unsigned setting_axis_orders(std::size_t group_order) {
    switch (group_order) {
        case 48: return 1u << 4;
        case 24: return 1u << 6 | 1u << 2;
        case 16: return 1u << 4 | 1u << 2;
        case 12: return 1u << 3 | 1u << 6;
        case 8:
        case 4: return 1u << 2;
        default: return 0;
    }
}

// The lattice's Bravais lattice and conventional axes from its point group.
bool setting(const std::vector<IMat3>& group, const std::vector<Axis>& ax, const Mat3& g,
             const Mat3& basis, const std::vector<Candidate>& vectors, Setting& out) {
    switch (group.size()) {
        case 48: {  // cubic: the three four-fold axes
            IVec3 four[3];
            if (of_order(ax, 4, four) != 3) return false;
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
            // A candidate's negative sits at the mirrored index, with the same length and a
            // determinant of the other sign: one of the second half never replaces the
            // best of the first, and only the first half is searched.
            const std::size_t searched = vectors.size() == candidate_count ? candidate_count / 2 : vectors.size();
            for (std::size_t k = 0; k < searched; ++k) {
                const Candidate& v = vectors[k];
                if (best && !(v.norm2 < best->norm2)) continue;  // could not replace it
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
            IVec3 two[3];
            if (of_order(ax, 2, two) != 3) return false;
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
            return monoclinic_setting(ax, g, basis, vectors, out);
        case 2:
            out.bravais = Bravais::aP;
            out.conv = IMat3::Identity();
            out.family = 6;
            return true;
        default:
            return false;
    }
}

}  // namespace detail
}  // namespace lattice
