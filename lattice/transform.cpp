// Step 5: the integer change of cell to the standard primitive cell, and that cell
// itself from a result's lattice and parameters.
#include "internal.h"
#include "vector_unit.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The search runs in 256-bit vectors with fused products where the processor has AVX2
// and FMA, chosen at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORZI_TRANSFORM_AVX2 1
#include <immintrin.h>
#else
#define VORZI_TRANSFORM_AVX2 0
#endif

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

// The adjugate times the sign of the determinant (for |det| = 1 the inverse), and the
// determinant.
IMat3 inverse_and_det(const IMat3& m, std::int64_t& det) {
    const std::int64_t* a = m.data();
    const std::int64_t adj[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                                 a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                                 a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    det = a[0] * adj[0] + a[1] * adj[3] + a[2] * adj[6];
    const std::int64_t flip = det < 0 ? -1 : 0;  // negated when det < 0: x ^ -1 less -1 is -x
    IMat3 out;
    for (int e = 0; e < 9; ++e) out.data()[e] = (adj[e] ^ flip) - flip;
    return out;
}

#if defined(__SSE2__)
// The search below in doubles, the first two columns of a row in one register: every
// value is an integer, exact while its magnitude stays below 2^53, which entries of left
// and right up to 2^16 and of W in [-32, 31] guarantee (a distance is then below 2^50),
// so every distance, and the choice, is the integer one. False when an entry is beyond
// those bounds.
bool closest_in_doubles(const std::vector<IMat3>& group, const std::vector<int>& dets, const std::int64_t* left,
                        const std::int64_t* right, const IMat3*& chosen) {
    constexpr std::int64_t entry_bound = std::int64_t(1) << 16;
    for (int e = 0; e < 9; ++e) {
        if (left[e] < -entry_bound || left[e] > entry_bound || right[e] < -entry_bound || right[e] > entry_bound) {
            return false;
        }
    }
    __m128d l[3][3];  // left's entries, each in both halves
    for (int i = 0; i < 3; ++i) {
        for (int a = 0; a < 3; ++a) l[i][a] = _mm_set1_pd(static_cast<double>(left[3 * i + a]));
    }
    __m128d r_xy[3], r_z[3];  // right's rows: the first two columns, the third (low half)
    for (int b = 0; b < 3; ++b) {
        r_xy[b] = _mm_set_pd(static_cast<double>(right[3 * b + 1]), static_cast<double>(right[3 * b]));
        r_z[b] = _mm_set_sd(static_cast<double>(right[3 * b + 2]));
    }
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d one_xy[3] = {_mm_set_pd(0.0, 1.0), _mm_set_pd(1.0, 0.0), _mm_setzero_pd()};
    const __m128d one_z[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_set_sd(1.0)};
    const __m128i bias = _mm_set1_epi64x(32);
    double best = -1;
    const IMat3* found = nullptr;
    for (std::size_t k = 0; k < group.size(); ++k) {
        if (dets[k] != 1) continue;
        const std::int64_t* m = group[k].data();
        // every entry in [-32, 31]: each plus 32 in [0, 63]
        const __m128i* p = reinterpret_cast<const __m128i*>(m);
        const __m128i any = _mm_or_si128(
            _mm_or_si128(_mm_add_epi64(_mm_loadu_si128(p), bias), _mm_add_epi64(_mm_loadu_si128(p + 1), bias)),
            _mm_or_si128(_mm_add_epi64(_mm_loadu_si128(p + 2), bias), _mm_add_epi64(_mm_loadu_si128(p + 3), bias)));
        const std::uint64_t high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(any)) |
                                   static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(any, any))) |
                                   static_cast<std::uint64_t>(m[8] + 32);
        if (high & ~std::uint64_t(63)) return false;
        // the adjugate W^-1, row major
        const std::int64_t inv[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                                     m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                                     m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
        // the rows of W^-1 right
        __m128d b_xy[3], b_z[3];
        for (int b = 0; b < 3; ++b) {
            const __m128d c0 = _mm_set1_pd(static_cast<double>(inv[3 * b]));
            const __m128d c1 = _mm_set1_pd(static_cast<double>(inv[3 * b + 1]));
            const __m128d c2 = _mm_set1_pd(static_cast<double>(inv[3 * b + 2]));
            b_xy[b] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c0, r_xy[0]), _mm_mul_pd(c1, r_xy[1])), _mm_mul_pd(c2, r_xy[2]));
            b_z[b] = _mm_add_sd(_mm_add_sd(_mm_mul_sd(c0, r_z[0]), _mm_mul_sd(c1, r_z[1])), _mm_mul_sd(c2, r_z[2]));
        }
        double distance = 0;
        for (int i = 0; i < 3 && (best < 0 || distance < best); ++i) {
            // row i of left W^-1 right
            const __m128d y_xy = _mm_add_pd(_mm_add_pd(_mm_mul_pd(l[i][0], b_xy[0]), _mm_mul_pd(l[i][1], b_xy[1])),
                                            _mm_mul_pd(l[i][2], b_xy[2]));
            const __m128d y_z = _mm_add_sd(_mm_add_sd(_mm_mul_sd(l[i][0], b_z[0]), _mm_mul_sd(l[i][1], b_z[1])),
                                           _mm_mul_sd(l[i][2], b_z[2]));
            const __m128d off_xy = _mm_andnot_pd(sign, _mm_sub_pd(y_xy, one_xy[i]));
            const __m128d off_z = _mm_andnot_pd(sign, _mm_sub_sd(y_z, one_z[i]));
            distance += (_mm_cvtsd_f64(off_xy) + _mm_cvtsd_f64(_mm_unpackhi_pd(off_xy, off_xy))) + _mm_cvtsd_f64(off_z);
        }
        if (best < 0 || distance < best) {
            best = distance;
            found = &group[k];
            if (distance == 0) break;
        }
    }
    chosen = found;
    return true;
}
#endif

#if VORZI_TRANSFORM_AVX2
using vector_unit::has_avx2_fma;

// An integer x with |x| < 2^51 is read as a double by adding its bits to those of
// 2^52 + 2^51 and taking that double less 2^52 + 2^51. Whatever x, a result within
// [-2^20, 2^20] is exact (its bits had that exponent, so the sum did not wrap): bounds are
// checked on the doubles.
constexpr std::int64_t magic_bits = 0x4338000000000000;
constexpr double magic_double = 6755399441055744.0;  // 2^52 + 2^51

__attribute__((target("avx2,fma"), always_inline)) inline __m256d as_double(__m256i x, __m256i magic,
                                                                            __m256d magic_value) {
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, magic)), magic_value);
}

// Row i of a row-major 3x3 matrix, the fourth lane another entry.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i row_at(const std::int64_t* m, int i) {
    return i < 2 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 3 * i))
                 : _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 5)), 0xf9);
}

// a x b, for rows with the fourth lane any finite value (the result's is 0)
__attribute__((target("avx2,fma"), always_inline)) inline __m256d cross(__m256d a, __m256d b) {
    const __m256d a_yzx = _mm256_permute4x64_pd(a, 0xc9), b_yzx = _mm256_permute4x64_pd(b, 0xc9);
    const __m256d a_zxy = _mm256_permute4x64_pd(a, 0xd2), b_zxy = _mm256_permute4x64_pd(b, 0xd2);
    return _mm256_fmsub_pd(a_yzx, b_zxy, _mm256_mul_pd(a_zxy, b_yzx));
}

// The sum of a row's four lanes.
__attribute__((target("avx2,fma"), always_inline)) inline double lane_sum(__m256d v) {
    const __m256d pairs = _mm256_hadd_pd(v, v);  // lanes 0 + 1 twice, 2 + 3 twice
    return _mm_cvtsd_f64(_mm_add_sd(_mm256_castpd256_pd128(pairs), _mm256_extractf128_pd(pairs, 1)));
}

// The largest magnitude in each lane of two matrices' rows.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d largest_entry(const __m256d (&a)[3],
                                                                                const __m256d (&b)[3]) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    return _mm256_max_pd(_mm256_max_pd(_mm256_max_pd(_mm256_andnot_pd(sign, a[0]), _mm256_andnot_pd(sign, a[1])),
                                       _mm256_max_pd(_mm256_andnot_pd(sign, a[2]), _mm256_andnot_pd(sign, b[0]))),
                         _mm256_max_pd(_mm256_andnot_pd(sign, b[1]), _mm256_andnot_pd(sign, b[2])));
}

// The columns of a matrix of three rows (fourth lane any entry), fourth lane 0.
__attribute__((target("avx2,fma"), always_inline)) inline void columns(const __m256d (&rows)[3], __m256d (&out)[3]) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d t0 = _mm256_unpacklo_pd(rows[0], rows[1]), t1 = _mm256_unpackhi_pd(rows[0], rows[1]);
    const __m256d t2 = _mm256_unpacklo_pd(rows[2], zero), t3 = _mm256_unpackhi_pd(rows[2], zero);
    out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
}

// Row i of left X right less the identity's, from left's row i (each entry in every
// lane), X's rows and right's.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d change_row(const __m256d (&li)[3], __m256d x0,
                                                                             __m256d x1, __m256d x2,
                                                                             const __m256d (&r)[3], __m256d minus_one) {
    const __m256d y = _mm256_fmadd_pd(li[2], x2, _mm256_fmadd_pd(li[1], x1, _mm256_mul_pd(li[0], x0)));
    return _mm256_fmadd_pd(_mm256_permute4x64_pd(y, 0xaa), r[2],
                           _mm256_fmadd_pd(_mm256_permute4x64_pd(y, 0x55), r[1],
                                           _mm256_fmadd_pd(_mm256_permute4x64_pd(y, 0x00), r[0], minus_one)));
}

// The same search with a whole row in one register, over X = W^-1 rather than W: the
// rotations of a group are closed under inversion, so X runs over them all, and the
// change of cell is left X right with no adjugate per rotation. Values are integers as
// in closest_in_doubles (a fused product of integers below 2^53 is exact), so every
// distance is the integer one; left and right are made here too, from cross products
// (an adjugate's rows are the cross products of its matrix's columns). The first W in the group's
// order wins a tie: the X at the best distance are kept, and only when there are several
// are their inverses looked up. With one, and a cell and to_std of determinant +-1, the
// cell's change to the primitive cell is the inverse of the best change of cell, with no
// product. False (nothing written) when an entry is beyond the bounds, or an inverse is
// not in the group.
__attribute__((target("avx2,fma"))) bool closest_avx2(const std::vector<IMat3>& group, const std::vector<int>& dets,
                                                      const IMat3& reduced_from_cell, const IMat3& to_std,
                                                      IMat3& to_primitive) {
    const __m256i magic = _mm256_set1_epi64x(magic_bits);
    const __m256d magic_value = _mm256_set1_pd(magic_double);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const std::int64_t* cell = reduced_from_cell.data();
    const std::int64_t* std_rows = to_std.data();
    __m256d c[3], t[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = as_double(row_at(cell, i), magic, magic_value);
        t[i] = as_double(row_at(std_rows, i), magic, magic_value);
    }
    // Entries up to 2^16 keep the adjugates' entries and the determinants exact.
    const __m256d bound = _mm256_set1_pd(65536.0);
    if (_mm256_movemask_pd(_mm256_cmp_pd(largest_entry(c, t), bound, _CMP_LE_OQ)) != 0xf) return false;  // NaN too
    // left = m^-1: the adjugate's column p is row p of the cofactors, times the sign of det
    __m256d cof[3] = {cross(c[1], c[2]), cross(c[2], c[0]), cross(c[0], c[1])};
    const double det_cell = lane_sum(_mm256_mul_pd(c[0], cof[0]));
    // right = to_std^-1: the adjugate's rows from to_std's columns
    __m256d tc[3], r[3];
    columns(t, tc);
    r[0] = cross(tc[1], tc[2]);
    r[1] = cross(tc[2], tc[0]);
    r[2] = cross(tc[0], tc[1]);
    const double det_std = lane_sum(_mm256_mul_pd(tc[0], r[0]));
    const __m256d flip_cell = _mm256_set1_pd(det_cell < 0 ? -1.0 : 1.0);
    const __m256d flip_std = _mm256_set1_pd(det_std < 0 ? -1.0 : 1.0);
    for (int i = 0; i < 3; ++i) {
        cof[i] = _mm256_mul_pd(cof[i], flip_cell);
        r[i] = _mm256_mul_pd(r[i], flip_std);
    }
    if (_mm256_movemask_pd(_mm256_cmp_pd(largest_entry(cof, r), bound, _CMP_LE_OQ)) != 0xf) return false;
    __m256d l[3][3];  // left's entries, each in every lane: l[i][p] = left(i, p)
    for (int p = 0; p < 3; ++p) {
        l[0][p] = _mm256_permute4x64_pd(cof[p], 0x00);
        l[1][p] = _mm256_permute4x64_pd(cof[p], 0x55);
        l[2][p] = _mm256_permute4x64_pd(cof[p], 0xaa);
    }
    const __m256d minus_one[3] = {_mm256_setr_pd(-1.0, 0.0, 0.0, 0.0), _mm256_setr_pd(0.0, -1.0, 0.0, 0.0),
                                  _mm256_setr_pd(0.0, 0.0, -1.0, 0.0)};
    // The rotations' entries are checked by the sum of their squares: at most 2^20 keeps
    // each within 2^10 (and exact), so that with left's and right's a distance stays
    // below 2^49; a NaN or an infinity fails too.
    __m256d squares = _mm256_setzero_pd();
    double best = HUGE_VAL;
    constexpr std::size_t max_ties = 64;
    std::size_t ties[max_ties];
    __m256d tie_rows[max_ties][3];  // their changes of cell less the identity
    std::size_t n_ties = 0;
    const std::size_t n = group.size();
    const int* det = dets.data();
    for (std::size_t base = 0; base < n; base += 8) {
        // the rotations among the next eight operations, as bits
        unsigned proper = 0;
        if (base + 8 <= n) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(det + base));
            proper = static_cast<unsigned>(
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(d, _mm256_set1_epi32(1)))));
        } else {
            for (std::size_t k = base; k < n; ++k) proper |= static_cast<unsigned>(det[k] == 1) << (k - base);
        }
        for (; proper != 0; proper &= proper - 1) {
            const std::size_t k = base + static_cast<std::size_t>(__builtin_ctz(proper));
            const std::int64_t* m = group[k].data();
            // the rows of X (the fourth lane is another entry: it never reaches the fourth
            // lane of a product, right's being 0)
            const __m256d x0 = as_double(row_at(m, 0), magic, magic_value);
            const __m256d x1 = as_double(row_at(m, 1), magic, magic_value);
            const __m256d x2 = as_double(row_at(m, 2), magic, magic_value);
            squares = _mm256_fmadd_pd(x2, x2, _mm256_fmadd_pd(x1, x1, _mm256_fmadd_pd(x0, x0, squares)));
            // row i of left X, then of left X right less the identity's
            __m256d z[3];
            for (int i = 0; i < 3; ++i) z[i] = change_row(l[i], x0, x1, x2, r, minus_one[i]);
            const __m256d off01 = _mm256_add_pd(_mm256_andnot_pd(sign, z[0]), _mm256_andnot_pd(sign, z[1]));
            const double distance = lane_sum(_mm256_add_pd(off01, _mm256_andnot_pd(sign, z[2])));
            if (distance < best) {
                best = distance;
                tie_rows[0][0] = z[0];
                tie_rows[0][1] = z[1];
                tie_rows[0][2] = z[2];
                ties[0] = k;
                n_ties = 1;
                if (distance == 0) goto searched;  // only X = (left right)^-1 is at 0
            } else if (distance == best) {
                if (n_ties == max_ties) return false;
                tie_rows[n_ties][0] = z[0];
                tie_rows[n_ties][1] = z[1];
                tie_rows[n_ties][2] = z[2];
                ties[n_ties++] = k;
            }
        }
    }
searched : {
    const __m128d s2 = _mm_add_pd(_mm256_castpd256_pd128(squares), _mm256_extractf128_pd(squares, 1));
    if (!(_mm_cvtsd_f64(_mm_add_sd(s2, _mm_unpackhi_pd(s2, s2))) <= 1048576.0)) return false;
}
    if (n_ties == 0) {
        to_primitive = mul(to_std, reduced_from_cell);
        return true;
    }
    // Of several X at the best distance, the one whose inverse comes first in the group:
    // the group is read in order until a rotation is the inverse of one of them.
    std::size_t win = 0;
    if (n_ties > 1) {
        std::int64_t inverses[max_ties][9];
        for (std::size_t t = 0; t < n_ties; ++t) {
            const IMat3 w = adjugate(group[ties[t]]);  // det 1: the inverse
            for (int e = 0; e < 9; ++e) inverses[t][e] = w.data()[e];
        }
        std::size_t k = 0;
        for (; k < n; ++k) {
            if (det[k] != 1) continue;
            const std::int64_t* w = group[k].data();
            std::size_t t = 0;
            while (t < n_ties && !(w[0] == inverses[t][0] && w[1] == inverses[t][1] && w[2] == inverses[t][2] &&
                                   w[3] == inverses[t][3] && w[4] == inverses[t][4] && w[5] == inverses[t][5] &&
                                   w[6] == inverses[t][6] && w[7] == inverses[t][7] && w[8] == inverses[t][8])) {
                ++t;
            }
            if (t < n_ties) {
                win = t;
                break;
            }
        }
        if (k == n) return false;
    }
    const bool unimodular = (det_cell == 1 || det_cell == -1) && (det_std == 1 || det_std == -1);
    if (!unimodular) {
        to_primitive = mul(mul(to_std, adjugate(group[ties[win]])), reduced_from_cell);
        return true;
    }
    // The best change of cell C (entries below 2^49) and its inverse, det C times its
    // adjugate, whose columns are the cross products of C's rows: exact for entries up to
    // 2^24; beyond, in integers.
    __m256d rows[3];
    for (int i = 0; i < 3; ++i) rows[i] = _mm256_sub_pd(tie_rows[win][i], minus_one[i]);
    std::int64_t out[12];
    const __m256d largest_row =
        _mm256_max_pd(_mm256_max_pd(_mm256_andnot_pd(sign, rows[0]), _mm256_andnot_pd(sign, rows[1])),
                      _mm256_andnot_pd(sign, rows[2]));
    if (_mm256_movemask_pd(_mm256_cmp_pd(largest_row, _mm256_set1_pd(16777216.0), _CMP_LE_OQ)) == 0xf) {
        const __m256d flip = _mm256_set1_pd(det_cell * det_std);  // det C
        __m256d adj_t[3] = {cross(rows[1], rows[2]), cross(rows[2], rows[0]), cross(rows[0], rows[1])};
        __m256d inv[3];
        columns(adj_t, inv);
        for (int i = 0; i < 3; ++i) {
            const __m256d row = _mm256_add_pd(_mm256_mul_pd(inv[i], flip), magic_value);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * i),
                                _mm256_sub_epi64(_mm256_castpd_si256(row), magic));
        }
        to_primitive = Eigen::Map<const IMat3>(out);
    } else {
        for (int i = 0; i < 3; ++i) {
            const __m256d row = _mm256_add_pd(rows[i], magic_value);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * i),
                                _mm256_sub_epi64(_mm256_castpd_si256(row), magic));
        }
        std::int64_t d = 0;
        to_primitive = inverse_and_det(Eigen::Map<const IMat3>(out), d);
    }
    return true;
}
#endif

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
    // given up once the distance so far reaches the best one. With AVX2 the search runs
    // over X = W^-1 instead (closest_avx2), to the same choice.
    bool searched = false;
#if VORZI_TRANSFORM_AVX2
    searched = has_avx2_fma() && closest_avx2(group, dets, reduced_from_cell, to_std, r.to_primitive);
#endif
    if (!searched) {
        std::int64_t det = 0;
        const IMat3 left_m = inverse_and_det(reduced_from_cell, det), right_m = inverse_and_det(to_std, det);
        const std::int64_t* left = left_m.data();
        const std::int64_t* right = right_m.data();
        const IMat3* chosen = nullptr;
#if defined(__SSE2__)
        searched = closest_in_doubles(group, dets, left, right, chosen);
#endif
        std::int64_t best = -1;
        for (std::size_t k = 0; k < group.size() && !searched; ++k) {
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
    }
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
    std::int64_t det = 0;
    return detail::inverse_and_det(m, det);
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
