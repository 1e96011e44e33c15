// Step 2: the point group of the lattice within the tolerance. An operation is an
// integer matrix W whose rows are the images of the basis vectors: W @ basis has the
// metric of basis to within 2 tol |b_i||b_j| in every entry (a strain of at most tol).
// Also the rotation axes of a group, the test that a set of operations is a group, and
// the holohedry of a crystal's Laue group.
#include "internal.h"
#include "vector_unit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The point group's scalar products run four at a time where the processor has AVX2,
// chosen at run time (the same products and sums, so the same bits).
#if !defined(VORZI_POINT_GROUP_AVX2)
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORZI_POINT_GROUP_AVX2 1
#else
#define VORZI_POINT_GROUP_AVX2 0
#endif
#endif
#if VORZI_POINT_GROUP_AVX2
#include <immintrin.h>
#endif

namespace lattice {
namespace detail {

namespace {

// The greatest common divisor of |a| and |b| (0 for two zeros), by halving and
// subtracting (Stein's algorithm): no integer division, which costs tens of cycles.
std::int64_t gcd(std::int64_t a, std::int64_t b) {
    std::uint64_t x = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
    std::uint64_t y = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
    if (x == 0) return static_cast<std::int64_t>(y);
    if (y == 0) return static_cast<std::int64_t>(x);
    const int shift = __builtin_ctzll(x | y);
    x >>= __builtin_ctzll(x);
    while (y != 0) {
        y >>= __builtin_ctzll(y);
        if (x > y) std::swap(x, y);
        y -= x;
    }
    return static_cast<std::int64_t>(x << shift);
}

// The greatest common divisors of small magnitudes, looked up.
constexpr int small_gcd_bound = 32;
struct SmallGcd {
    std::uint8_t t[small_gcd_bound][small_gcd_bound];
    constexpr SmallGcd() : t() {
        for (int a = 0; a < small_gcd_bound; ++a) {
            for (int b = 0; b < small_gcd_bound; ++b) {
                int x = a, y = b;
                while (y != 0) {
                    const int r = x % y;
                    x = y;
                    y = r;
                }
                t[a][b] = static_cast<std::uint8_t>(x);
            }
        }
    }
};
constexpr SmallGcd small_gcd{};

std::int64_t gcd3(std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::uint64_t x = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
    const std::uint64_t y = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
    const std::uint64_t z = c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
    if ((x | y | z) < static_cast<std::uint64_t>(small_gcd_bound)) return small_gcd.t[small_gcd.t[x][y]][z];
    return gcd(a, gcd(b, c));
}

int rotation_order_of_trace(std::int64_t trace) {
    switch (trace) {
        case -1: return 2;
        case 0: return 3;
        case 1: return 4;
        case 2: return 6;
        default: return 1;
    }
}

// Exact quotients of magnitudes below small_gcd_bound by their divisors: q = (x r) >> 16
// with r = 2^16 / d rounded up, exact for every multiple x of d below 2^16.
struct Reciprocals {
    std::uint32_t r[small_gcd_bound];
    constexpr Reciprocals() : r() {
        for (int d = 1; d < small_gcd_bound; ++d) r[d] = static_cast<std::uint32_t>((65536 + d - 1) / d);
    }
};
constexpr Reciprocals reciprocals{};

// primitive_direction in place for entries of magnitude below small_gcd_bound (the
// entries of an axis of a reduced basis's operations), without a division; false, with
// x untouched, for larger ones or zero.
inline bool small_primitive(std::int64_t* x) {
    const std::uint64_t a = x[0] < 0 ? 0 - static_cast<std::uint64_t>(x[0]) : static_cast<std::uint64_t>(x[0]);
    const std::uint64_t b = x[1] < 0 ? 0 - static_cast<std::uint64_t>(x[1]) : static_cast<std::uint64_t>(x[1]);
    const std::uint64_t c = x[2] < 0 ? 0 - static_cast<std::uint64_t>(x[2]) : static_cast<std::uint64_t>(x[2]);
    if ((a | b | c) >= static_cast<std::uint64_t>(small_gcd_bound) || (a | b | c) == 0) return false;
    const std::uint64_t r = reciprocals.r[small_gcd.t[small_gcd.t[a][b]][c]];
    // the sign making the first non-zero entry positive
    const std::int64_t first = x[0] != 0 ? x[0] : x[1] != 0 ? x[1] : x[2];
    const bool flip = first < 0;
    const std::int64_t qa = static_cast<std::int64_t>((a * r) >> 16);
    const std::int64_t qb = static_cast<std::int64_t>((b * r) >> 16);
    const std::int64_t qc = static_cast<std::int64_t>((c * r) >> 16);
    x[0] = (x[0] < 0) != flip ? -qa : qa;
    x[1] = (x[1] < 0) != flip ? -qb : qb;
    x[2] = (x[2] < 0) != flip ? -qc : qc;
    return true;
}

}  // namespace

// The integer coefficients of the candidates, (i, j, k) in [-search_range, search_range]^3
// not all even, in lexicographic order; built once. A candidate's negative is at
// candidate_count - 1 - its index.
const std::array<IVec3, candidate_count>& candidate_coefficients() {
    static const std::array<IVec3, candidate_count> table = [] {
        std::array<IVec3, candidate_count> t;
        std::size_t n = 0;
        for (int i = -search_range; i <= search_range; ++i) {
            for (int j = -search_range; j <= search_range; ++j) {
                for (int k = -search_range; k <= search_range; ++k) {
                    if (i % 2 != 0 || j % 2 != 0 || k % 2 != 0) t[n++] = IVec3(i, j, k);
                }
            }
        }
        return t;
    }();
    return table;
}

void lattice_vectors(const Mat3& basis, std::vector<Candidate>& out) {
    // The coefficients stay in `out` from call to call: only the vectors are per cell.
    if (out.size() != candidate_count) {
        const std::array<IVec3, candidate_count>& n = candidate_coefficients();
        out.resize(candidate_count);
        for (std::size_t i = 0; i < candidate_count; ++i) out[i].n = n[i];
    }
    // v = i b0 + j b1 + k b2, evaluated in that order; the sum of the first two is shared
    // by the five values of k.
#if defined(__SSE2__)
    // The same sums and products, the first two components in one register; |v|^2 as
    // (x^2 + y^2) + z^2, the order of the dot product. Only the first half is evaluated:
    // a candidate's negative, at the mirrored index, gets the same length (of the same
    // squares), and its vector is left unwritten: it is the first one's negated (which
    // differs from the one evaluated at most in the sign of a zero component, which no
    // scalar product shows).
    const double* b = basis.data();
    const __m128d b0 = _mm_loadu_pd(b), b1 = _mm_loadu_pd(b + 3), b2 = _mm_loadu_pd(b + 6);
    constexpr int width = 2 * search_range + 1;
    __m128d ib0[width], jb1[width], kb2[width];
    double ib0z[width], jb1z[width], kb2z[width];
    for (int k = -search_range; k <= search_range; ++k) {
        const double dk = static_cast<double>(k);
        const __m128d kk = _mm_set1_pd(dk);
        ib0[k + search_range] = _mm_mul_pd(kk, b0);
        jb1[k + search_range] = _mm_mul_pd(kk, b1);
        kb2[k + search_range] = _mm_mul_pd(kk, b2);
        ib0z[k + search_range] = dk * b[2];
        jb1z[k + search_range] = dk * b[5];
        kb2z[k + search_range] = dk * b[8];
    }
    Candidate* const c = out.data();
    auto store = [c](std::size_t at, __m128d xy, double z, double norm2) {
        double* v = c[at].v.data();
        _mm_storeu_pd(v, xy);
        v[2] = z;
        c[at].norm2 = norm2;
        c[candidate_count - 1 - at].norm2 = norm2;
    };
    // Two rows (i, j) at a time, one in each lane, for the same k: candidates at..at + n of
    // the first and from..from + n of the second, k from k0 by step.
    auto rows = [&](int i1, int j1, std::size_t at1, int i2, int j2, std::size_t at2, int k0, int step, int n) {
        const __m128d ij1 = _mm_add_pd(ib0[i1], jb1[j1]), ij2 = _mm_add_pd(ib0[i2], jb1[j2]);
        const __m128d ijx = _mm_unpacklo_pd(ij1, ij2), ijy = _mm_unpackhi_pd(ij1, ij2);
        const __m128d ijz = _mm_set_pd(ib0z[i2] + jb1z[j2], ib0z[i1] + jb1z[j1]);
        for (int t = 0; t < n; ++t) {
            const int k = k0 + step * t;
            const __m128d kb = kb2[k];
            const __m128d x = _mm_add_pd(ijx, _mm_unpacklo_pd(kb, kb));
            const __m128d y = _mm_add_pd(ijy, _mm_unpackhi_pd(kb, kb));
            const __m128d z = _mm_add_pd(ijz, _mm_set1_pd(kb2z[k]));
            const __m128d norm2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
            store(at1 + t, _mm_unpacklo_pd(x, y), _mm_cvtsd_f64(z), _mm_cvtsd_f64(norm2));
            store(at2 + t, _mm_unpackhi_pd(x, y), _mm_cvtsd_f64(_mm_unpackhi_pd(z, z)),
                  _mm_cvtsd_f64(_mm_unpackhi_pd(norm2, norm2)));
        }
    };
    static_assert(search_range == 2 && candidate_count == 98, "the rows below are those of search_range 2");
    // (i, j) as indices from 0 (coefficient -2); rows of five k, and of the two odd k
    rows(0, 1, 2, 0, 3, 9, 0, 1, 5);
    rows(1, 0, 16, 1, 1, 21, 0, 1, 5);
    rows(1, 2, 26, 1, 3, 31, 0, 1, 5);
    rows(1, 4, 36, 2, 1, 43, 0, 1, 5);
    rows(0, 0, 0, 0, 2, 7, 1, 2, 2);
    rows(0, 4, 14, 2, 0, 41, 1, 2, 2);
    {  // (0, 0, -1), the last of the first half
        const __m128d xy = _mm_add_pd(_mm_add_pd(ib0[2], jb1[2]), kb2[1]);
        const double z = (ib0z[2] + jb1z[2]) + kb2z[1];
        const __m128d sq = _mm_mul_pd(xy, xy);
        store(candidate_count / 2 - 1, xy, z, (_mm_cvtsd_f64(sq) + _mm_cvtsd_f64(_mm_unpackhi_pd(sq, sq))) + z * z);
    }
#else
    std::size_t at = 0;
    for (int i = -search_range; i <= search_range; ++i) {
        for (int j = -search_range; j <= search_range; ++j) {
            const Vec3 ij = i * basis.row(0) + j * basis.row(1);
            const bool even = i % 2 == 0 && j % 2 == 0;
            for (int k = -search_range; k <= search_range; ++k) {
                if (even && k % 2 == 0) continue;
                Candidate& c = out[at];
                c.v = ij + k * basis.row(2);
                c.norm2 = c.v.dot(c.v);
                ++at;
            }
        }
    }
#endif
}

namespace {

// point_group for any number of images of the basis vectors.
void point_group_general(const Mat3& g, const std::vector<Candidate>& vectors, double tol, double& largest,
                         std::vector<IMat3>& ops, std::vector<int>& dets) {
    const double s[3] = {std::sqrt(g(0, 0)), std::sqrt(g(1, 1)), std::sqrt(g(2, 2))};
    // x is accepted for g(i, j) within lim[i][j] = 2 tol |b_i||b_j| (a strain of tol)
    double lim[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) lim[i][j] = 2 * tol * s[i] * s[j];
    }
    auto within = [&](double x, int i, int j) { return std::fabs(x - g(i, j)) <= lim[i][j]; };
    // the strain of a difference from g(i, j), in units of tol
    auto miss = [&](double difference, int i, int j) { return difference / lim[i][j]; };
    // The candidates for the image of each basis vector: those of its length. The tests
    // below are written without branches: their outcomes follow no pattern a branch
    // predictor could learn, and a mispredicted branch costs more than the test. Most
    // candidates are far longer than any basis vector of a reduced basis; a first test
    // against the widest window, twice the widest tolerance wide, leaves them out.
    double shortest = g(0, 0) - 2 * lim[0][0], longest = g(0, 0) + 2 * lim[0][0];
    for (int i = 1; i < 3; ++i) {
        shortest = std::min(shortest, g(i, i) - 2 * lim[i][i]);
        longest = std::max(longest, g(i, i) + 2 * lim[i][i]);
    }
    std::array<const Candidate*, candidate_count> images[3];
    std::array<std::size_t, candidate_count> at[3];  // the place of images[i][a] in `all`
    std::array<const Candidate*, candidate_count> all;  // the images of any basis vector
    std::size_t count[3] = {0, 0, 0};
    std::size_t n_all = 0;
    for (const Candidate& v : vectors) {
        if (v.norm2 < shortest || v.norm2 > longest) continue;
        bool any = false;
        for (int i = 0; i < 3; ++i) {
            const bool image = within(v.norm2, i, i);
            images[i][count[i]] = &v;
            at[i][count[i]] = n_all;
            count[i] += image;
            any = any || image;
        }
        all[n_all] = &v;
        n_all += any;
    }
    // The scalar products among all images, each pair taken once (a product does not
    // depend on the order of its factors): the images of the three basis vectors are
    // mostly the same vectors.
    // An image of the second half of the candidates is the negative of its mirror's
    // vector (lattice_vectors writes the vectors of the first half only).
    std::array<Vec3, candidate_count> vec;
    const Candidate* const first_candidate = vectors.data();
    for (std::size_t p = 0; p < n_all; ++p) {
        const std::size_t index = static_cast<std::size_t>(all[p] - first_candidate);
        vec[p] = index < candidate_count / 2 || vectors.size() != candidate_count
                     ? all[p]->v
                     : Vec3(-first_candidate[candidate_count - 1 - index].v);
    }
    thread_local std::vector<double> products;
    products.resize(n_all * n_all);
    for (std::size_t p = 0; p < n_all; ++p) {
        for (std::size_t q = p; q < n_all; ++q) {
            products[p * n_all + q] = products[q * n_all + p] = vec[p].dot(vec[q]);
        }
    }
    auto product = [&](int i, std::size_t a, int j, std::size_t b) { return products[at[i][a] * n_all + at[j][b]]; };
    // Which images of the second and third vectors make the right angle with each image
    // of the first, and which images of the third with each of the second, as bit sets.
    constexpr std::size_t words = (candidate_count + 63) / 64;
    using Bits = std::array<std::uint64_t, words>;
    auto mark = [&](Bits& bits, std::size_t a, int i, int j) {
        bits = {};
        const double* row = products.data() + at[i][a] * n_all;
        const std::size_t* place = at[j].data();
        const double target = g(i, j), limit = lim[i][j];
        if (count[j] == n_all) {  // every image is one of the j-th vector: no indirection
            for (std::size_t word = 0; 64 * word < n_all; ++word) {
                std::uint64_t x = 0;
                const std::size_t end = std::min(n_all, 64 * word + 64);
                std::size_t c = 64 * word;
#if defined(__SSE2__)
                // the same test two at a time: |row - target| <= limit, the sign bit cleared
                const __m128d t2 = _mm_set1_pd(target), l2 = _mm_set1_pd(limit), sign = _mm_set1_pd(-0.0);
                for (; c + 2 <= end; c += 2) {
                    const __m128d d = _mm_andnot_pd(sign, _mm_sub_pd(_mm_loadu_pd(row + c), t2));
                    x |= static_cast<std::uint64_t>(_mm_movemask_pd(_mm_cmple_pd(d, l2))) << (c % 64);
                }
#endif
                for (; c < end; ++c) {
                    const bool ok = std::fabs(row[c] - target) <= limit;
                    x |= static_cast<std::uint64_t>(ok) << (c % 64);
                }
                bits[word] = x;
            }
            return;
        }
        for (std::size_t word = 0; 64 * word < count[j]; ++word) {
            std::uint64_t x = 0;  // in a register: no chain of stores and loads
            const std::size_t end = std::min(count[j], 64 * word + 64);
            for (std::size_t c = 64 * word; c < end; ++c) {
                const bool ok = std::fabs(row[place[c]] - target) <= limit;  // within(..., i, j)
                x |= static_cast<std::uint64_t>(ok) << (c % 64);
            }
            bits[word] = x;
        }
    };
    // An operation's negative is one too, with the same products and lengths (a
    // candidate's vector negated is its negative's, bit for bit), and in the order of the
    // candidates the negatives of those whose first row lies in the first half of the
    // candidates are the others, in reverse: only that half is searched.
    const Candidate* const first = vectors.data();
    std::size_t half = 0;  // the images of the first vector in the first half
    while (half < count[0] && static_cast<std::size_t>(images[0][half] - first) < candidate_count / 2) ++half;
    std::array<Bits, candidate_count> first_second, first_third, second_third;
    for (std::size_t a = 0; a < half; ++a) {
        mark(first_second[a], a, 0, 1);
        mark(first_third[a], a, 0, 2);
    }
    for (std::size_t b = 0; b < count[1]; ++b) mark(second_third[b], b, 1, 2);
    // The largest miss of each entry: division by lim rounds monotonically, so the
    // largest quotient is the quotient of the largest difference.
    double worst[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    auto note = [&](double x, int i, int j) { worst[i][j] = std::max(worst[i][j], std::fabs(x - g(i, j))); };
    ops.clear();
    dets.clear();
    for (std::size_t a = 0; a < half; ++a) {
        const Candidate* u = images[0][a];
        const std::int64_t* un = u->n.data();
        for (std::size_t word_b = 0; word_b < words; ++word_b) {
            for (std::uint64_t bits_b = first_second[a][word_b]; bits_b != 0; bits_b &= bits_b - 1) {
                const std::size_t b = 64 * word_b + static_cast<std::size_t>(__builtin_ctzll(bits_b));
                const Candidate* v = images[1][b];
                const std::int64_t* vn = v->n.data();
                // the determinant of (u, v, w) is (u x v) . w
                const std::int64_t x0 = un[1] * vn[2] - un[2] * vn[1];
                const std::int64_t x1 = un[2] * vn[0] - un[0] * vn[2];
                const std::int64_t x2 = un[0] * vn[1] - un[1] * vn[0];
                for (std::size_t word = 0; word < words; ++word) {
                    for (std::uint64_t bits = first_third[a][word] & second_third[b][word]; bits != 0;
                         bits &= bits - 1) {
                        const std::size_t c = 64 * word + static_cast<std::size_t>(__builtin_ctzll(bits));
                        const Candidate* w = images[2][c];
                        const std::int64_t* wn = w->n.data();
                        const std::int64_t d = x0 * wn[0] + x1 * wn[1] + x2 * wn[2];
                        if (d != 1 && d != -1) continue;
                        ops.emplace_back();
                        std::int64_t* op = ops.back().data();
                        op[0] = un[0], op[1] = un[1], op[2] = un[2];
                        op[3] = vn[0], op[4] = vn[1], op[5] = vn[2];
                        op[6] = wn[0], op[7] = wn[1], op[8] = wn[2];
                        dets.push_back(static_cast<int>(d));
                        note(product(0, a, 1, b), 0, 1);
                        note(product(0, a, 2, c), 0, 2);
                        note(product(1, b, 2, c), 1, 2);
                        note(u->norm2, 0, 0);
                        note(v->norm2, 1, 1);
                        note(w->norm2, 2, 2);
                    }
                }
            }
        }
    }
    const std::size_t found = ops.size();
    ops.resize(2 * found);
    dets.resize(2 * found);
    IMat3* const all_ops = ops.data();
    for (std::size_t k = 0; k < found; ++k) {
        const std::int64_t* __restrict x = all_ops[found - 1 - k].data();
        std::int64_t* __restrict y = all_ops[found + k].data();
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (int e = 0; e < 8; e += 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + e),
                             _mm_sub_epi64(zero, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + e))));
        }
        y[8] = -x[8];
#else
        for (int e = 0; e < 9; ++e) y[e] = -x[e];
#endif
        dets[found + k] = -dets[found - 1 - k];  // in three dimensions det(-W) = -det(W)
    }
    largest = 0;
    if (!ops.empty()) {
        largest = std::max({largest, miss(worst[0][1], 0, 1), miss(worst[0][2], 0, 2), miss(worst[1][2], 1, 2),
                            miss(worst[0][0], 0, 0), miss(worst[1][1], 1, 1), miss(worst[2][2], 2, 2)});
    }
}

#if defined(__SSE2__)
// The scalar products of the images of the first half of the candidates among
// themselves, (x0 y0 + x1 y1) + x2 y2 as the dot product sums them, for the rows of
// images of the first or second vector: which of them pass the tests of the pairs (0, 1),
// (0, 2) and (1, 2) (m[p][r], bit c for the product with image c, bit 32 + c for that
// with its negative) and by how much each misses (f[p][r][bit]).
struct ImageTests {
    alignas(32) double x[32], y[32], z[32];  // the images' vectors, zeros after the last
    alignas(32) double f[3][32][64];
    std::uint64_t m[3][32];
};

void image_tests_sse2(ImageTests& t, std::uint64_t rows, std::size_t h, const double (&target)[3],
                      const double (&limit)[3]) {
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d tt[3], qq[3];
    for (int p = 0; p < 3; ++p) tt[p] = _mm_set1_pd(target[p]), qq[p] = _mm_set1_pd(limit[p]);
    for (std::uint64_t bits = rows; bits != 0; bits &= bits - 1) {
        const int r = __builtin_ctzll(bits);
        const __m128d px = _mm_set1_pd(t.x[r]), py = _mm_set1_pd(t.y[r]), pz = _mm_set1_pd(t.z[r]);
        std::uint64_t a[3] = {0, 0, 0};
        for (std::size_t c = 0; c < h; c += 2) {
            const __m128d x = _mm_add_pd(_mm_add_pd(_mm_mul_pd(px, _mm_load_pd(t.x + c)), _mm_mul_pd(py, _mm_load_pd(t.y + c))),
                                         _mm_mul_pd(pz, _mm_load_pd(t.z + c)));
            for (int p = 0; p < 3; ++p) {
                // |x - t|, the sign bit cleared, of the product and of the product negated
                const __m128d plus = _mm_andnot_pd(sign, _mm_sub_pd(x, tt[p]));
                const __m128d minus = _mm_andnot_pd(sign, _mm_add_pd(x, tt[p]));
                _mm_store_pd(t.f[p][r] + c, plus);
                _mm_store_pd(t.f[p][r] + 32 + c, minus);
                a[p] |= static_cast<std::uint64_t>(_mm_movemask_pd(_mm_cmple_pd(plus, qq[p]))) << c |
                        static_cast<std::uint64_t>(_mm_movemask_pd(_mm_cmple_pd(minus, qq[p]))) << (32 + c);
            }
        }
        for (int p = 0; p < 3; ++p) t.m[p][r] = a[p];
    }
}

#if VORZI_POINT_GROUP_AVX2
using vector_unit::has_avx2;

__attribute__((target("avx2"))) void image_tests_avx2(ImageTests& t, std::uint64_t rows, std::size_t h,
                                                      const double (&target)[3], const double (&limit)[3]) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d tt[3], qq[3];
    for (int p = 0; p < 3; ++p) tt[p] = _mm256_set1_pd(target[p]), qq[p] = _mm256_set1_pd(limit[p]);
    for (std::uint64_t bits = rows; bits != 0; bits &= bits - 1) {
        const int r = __builtin_ctzll(bits);
        const __m256d px = _mm256_set1_pd(t.x[r]), py = _mm256_set1_pd(t.y[r]), pz = _mm256_set1_pd(t.z[r]);
        std::uint64_t a[3] = {0, 0, 0};
        for (std::size_t c = 0; c < h; c += 4) {
            const __m256d x = _mm256_add_pd(
                _mm256_add_pd(_mm256_mul_pd(px, _mm256_load_pd(t.x + c)), _mm256_mul_pd(py, _mm256_load_pd(t.y + c))),
                _mm256_mul_pd(pz, _mm256_load_pd(t.z + c)));
            for (int p = 0; p < 3; ++p) {
                const __m256d plus = _mm256_andnot_pd(sign, _mm256_sub_pd(x, tt[p]));
                const __m256d minus = _mm256_andnot_pd(sign, _mm256_add_pd(x, tt[p]));
                _mm256_store_pd(t.f[p][r] + c, plus);
                _mm256_store_pd(t.f[p][r] + 32 + c, minus);
                a[p] |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(plus, qq[p], _CMP_LE_OQ))) << c |
                        static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(minus, qq[p], _CMP_LE_OQ))) << (32 + c);
            }
        }
        for (int p = 0; p < 3; ++p) t.m[p][r] = a[p];
    }
}
#endif
#endif

}  // namespace

// The operations, and in `largest` the largest strain (in units of tol) by which any of
// them misses the metric: when that is at most a quarter, the product of two of them
// misses it by at most half of tol, so the set is closed under products and a group.
// The operations come in the order of their rows' candidates (first row first).
void point_group(const Mat3& g, const std::vector<Candidate>& vectors, double tol, double& largest,
                 std::vector<IMat3>& ops, std::vector<int>& dets, GroupKey* key, SearchMemo* memo) {
    if (key) key->count = 0;
    if (memo) memo->hit = nullptr;
#if defined(__SSE2__)
    // The search of point_group_general for at most 64 images, with the images and their
    // negatives in one 64-bit word: an image of the first half of the candidates at bit r
    // (its place among the images of that half), its negative at bit 32 + r. The scalar
    // products with a negative are the products negated, bit for bit, so only those of
    // the first half are formed; |x - t| of a negated product is |x + t|.
    const double s[3] = {std::sqrt(g(0, 0)), std::sqrt(g(1, 1)), std::sqrt(g(2, 2))};
    double lim[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) lim[i][j] = 2 * tol * s[i] * s[j];
    }
    double shortest = g(0, 0) - 2 * lim[0][0], longest = g(0, 0) + 2 * lim[0][0];
    for (int i = 1; i < 3; ++i) {
        shortest = std::min(shortest, g(i, i) - 2 * lim[i][i]);
        longest = std::max(longest, g(i, i) + 2 * lim[i][i]);
    }
    const double g00 = g(0, 0), g11 = g(1, 1), g22 = g(2, 2);
    const double l00 = lim[0][0], l11 = lim[1][1], l22 = lim[2][2];
    // The images of the first half of the candidates: those of the second half are their
    // negatives, of the same lengths, in reverse order (lattice_vectors writes them so).
    if (vectors.size() != candidate_count) {
        point_group_general(g, vectors, tol, largest, ops, dets);
        return;
    }
    const Candidate* const first = vectors.data();
    std::array<const Candidate*, candidate_count / 2> all;
    std::array<unsigned, candidate_count / 2> kind;  // bit i: an image of the i-th vector
    std::size_t h = 0;
    auto take = [&](const Candidate& v) {
        const double x = v.norm2;
        if (x < shortest || x > longest) return;
        const unsigned kd = static_cast<unsigned>(std::fabs(x - g00) <= l00) |
                            static_cast<unsigned>(std::fabs(x - g11) <= l11) << 1 |
                            static_cast<unsigned>(std::fabs(x - g22) <= l22) << 2;
        all[h] = &v;
        kind[h] = kd;
        h += kd != 0;
    };
    // two lengths at a time against the widest window: most are outside
    const __m128d low = _mm_set1_pd(shortest), high = _mm_set1_pd(longest);
    std::size_t k = 0;
    for (; k + 2 <= candidate_count / 2; k += 2) {
        const __m128d x = _mm_loadh_pd(_mm_load_sd(&first[k].norm2), &first[k + 1].norm2);
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(x, low), _mm_cmpgt_pd(x, high))) == 3) continue;
        take(first[k]);
        take(first[k + 1]);
    }
    for (; k < candidate_count / 2; ++k) take(first[k]);
    if (h > 32) {
        point_group_general(g, vectors, tol, largest, ops, dets);
        return;
    }
    std::uint64_t in[3] = {0, 0, 0};  // the images of each basis vector
    ImageTests tests;
    const Candidate* at[64];
    std::uint32_t index[64];  // the candidates' places in vectors
    for (std::size_t r = 0; r < h; ++r) {
        const std::uint64_t both = std::uint64_t(0x100000001) << r;
        for (int i = 0; i < 3; ++i) in[i] |= (kind[r] >> i & 1) != 0 ? both : 0;
        const double* v = all[r]->v.data();
        tests.x[r] = v[0], tests.y[r] = v[1], tests.z[r] = v[2];
        const std::size_t place = static_cast<std::size_t>(all[r] - first);
        at[r] = all[r];
        at[32 + r] = first + (candidate_count - 1 - place);
        index[r] = static_cast<std::uint32_t>(place);
        index[32 + r] = static_cast<std::uint32_t>(candidate_count - 1 - place);
    }
    for (std::size_t r = h; r % 4 != 0; ++r) tests.x[r] = tests.y[r] = tests.z[r] = 0;
    const double target[3] = {g(0, 1), g(0, 2), g(1, 2)};
    const double limit[3] = {lim[0][1], lim[0][2], lim[1][2]};
    const std::uint64_t rows = (in[0] | in[1]) & 0xffffffff;
#if VORZI_POINT_GROUP_AVX2
    if (has_avx2()) {
        image_tests_avx2(tests, rows, h, target, limit);
    } else {
        image_tests_sse2(tests, rows, h, target, limit);
    }
#else
    image_tests_sse2(tests, rows, h, target, limit);
#endif
    const std::uint64_t* const m01 = tests.m[0];
    const std::uint64_t* const m02 = tests.m[1];
    const std::uint64_t* const m12 = tests.m[2];
    const auto& F01 = tests.f[0];
    const auto& F02 = tests.f[1];
    const auto& F12 = tests.f[2];
    // `largest` from the operations' rows' places among the images (ra | b << 5 | c << 11,
    // as in the search below): the largest miss of each pair of basis vectors' images.
    auto misses = [&](const std::uint32_t* slots, std::size_t found) {
        double w01 = 0, w02 = 0, w12 = 0, w00 = 0, w11 = 0, w22 = 0;
        for (std::size_t k = 0; k < found; ++k) {
            const std::uint32_t ra = slots[k] & 31, b = slots[k] >> 5 & 63, c = slots[k] >> 11;
            w01 = std::max(w01, F01[ra][b]);
            w02 = std::max(w02, F02[ra][c]);
            w12 = std::max(w12, F12[b & 31][c ^ (b & 32)]);
            w00 = std::max(w00, std::fabs(at[ra]->norm2 - g00));
            w11 = std::max(w11, std::fabs(at[b]->norm2 - g11));
            w22 = std::max(w22, std::fabs(at[c]->norm2 - g22));
        }
        largest = 0;
        if (found != 0) {
            auto miss = [&](double difference, int i, int j) { return difference / lim[i][j]; };
            largest = std::max({largest, miss(w01, 0, 1), miss(w02, 0, 2), miss(w12, 1, 2), miss(w00, 0, 0),
                                miss(w11, 1, 1), miss(w22, 2, 2)});
        }
    };
    // What the search reads, as words: h, the images of each vector, the images' places
    // (a byte each) and the tests of each row; looked up in the memo when the first two
    // vectors have more than two images each (with two, the search costs less than that).
    std::uint64_t searched[SearchMemo::most_words];
    std::size_t n_searched = 0;
    SearchMemo::Entry* memo_set = nullptr;
    auto more_than_two = [](std::uint64_t bits) {
        bits &= bits - 1;
        return (bits & (bits - 1)) != 0;
    };
    if (memo && (more_than_two(in[0]) || more_than_two(in[1]))) {
        searched[0] = h;
        searched[1] = in[0], searched[2] = in[1], searched[3] = in[2];
        std::size_t w = 4;
        for (std::size_t r = 0; r < h; r += 8) {
            std::uint64_t bytes = 0;
            for (std::size_t q = r; q < r + 8 && q < h; ++q) bytes |= std::uint64_t{index[q]} << (8 * (q - r));
            searched[w++] = bytes;
        }
        bool complete = true;  // every row's tests held
        for (std::uint64_t bits = rows; bits != 0; bits &= bits - 1) {
            if (w + 3 > SearchMemo::most_words) {
                complete = false;
                break;
            }
            const int r = __builtin_ctzll(bits);
            searched[w++] = m01[r], searched[w++] = m02[r], searched[w++] = m12[r];
        }
        if (complete) {
            n_searched = w;
            memo_set = memo->entry[memo_slot(searched, w, w, 6)];
            static_assert(SearchMemo::sets == 64, "6 bits of the hash");
            for (int e = 0; e < 2; ++e) {
                const SearchMemo::Entry& m = memo_set[e];
                if (m.words != n_searched || std::memcmp(m.searched, searched, n_searched * sizeof searched[0]) != 0) {
                    continue;
                }
                const std::size_t found = m.found;
                memo->hit = &m;
                if (key) {
                    std::memcpy(key->rows, m.places, (found + 1) * sizeof m.places[0]);
                    key->count = static_cast<std::uint32_t>(found);
                }
                misses(m.slots, found);
                return;
            }
        }
    }
    // The next bit in the order of the candidates: the first half by increasing bit, the
    // negatives by decreasing bit.
    auto next = [](std::uint64_t& bits) {
        const std::uint64_t lo = bits & 0xffffffff;
        const int b = lo != 0 ? __builtin_ctzll(lo) : 63 - __builtin_clzll(bits);
        bits ^= std::uint64_t(1) << b;
        return b;
    };
    // The operations of the first half, as their rows and determinants; more than a
    // lattice point group has are left to point_group_general.
    constexpr std::size_t most = 64;
    struct Found {
        const std::int64_t* rows[3];
        int det;
    };
    std::array<Found, most> half;
    std::uint32_t places[most + 1];  // the candidates of their rows, as a key's rows
    std::uint32_t slots[most];       // their rows' places among the images
    std::size_t found = 0;
    bool overflow = false;
    for (std::uint64_t bits_a = in[0] & 0xffffffff; bits_a != 0; bits_a &= bits_a - 1) {
        const int ra = __builtin_ctzll(bits_a);
        const std::int64_t* un = at[ra]->n.data();
        const std::uint32_t place_a = index[ra];
        const std::uint64_t row02 = m02[ra] & in[2];
        for (std::uint64_t bits_b = m01[ra] & in[1]; bits_b != 0;) {
            const int b = next(bits_b);
            const int rb = b & 31;
            const int flip = b & 32;  // the second row negated: its tests with bits swapped
            const Candidate* v = at[b];
            const std::int64_t* vn = v->n.data();
            const std::uint32_t place_ab = place_a | index[b] << 7;
            const std::uint64_t row12 = flip != 0 ? (m12[rb] << 32 | m12[rb] >> 32) : m12[rb];
            const std::int64_t x0 = un[1] * vn[2] - un[2] * vn[1];
            const std::int64_t x1 = un[2] * vn[0] - un[0] * vn[2];
            const std::int64_t x2 = un[0] * vn[1] - un[1] * vn[0];
            for (std::uint64_t bits_c = row02 & row12; bits_c != 0;) {
                const int c = next(bits_c);
                const Candidate* w = at[c];
                const std::int64_t* wn = w->n.data();
                const std::int64_t d = x0 * wn[0] + x1 * wn[1] + x2 * wn[2];
                if (d != 1 && d != -1) continue;
                if (found == most) {
                    overflow = true;
                    break;
                }
                half[found] = {{un, vn, wn}, static_cast<int>(d)};
                places[found] = place_ab | index[c] << 14;
                slots[found] = static_cast<std::uint32_t>(ra | b << 5 | c << 11);
                ++found;
            }
            if (overflow) break;
        }
        if (overflow) break;
    }
    if (overflow) {
        point_group_general(g, vectors, tol, largest, ops, dets);
        return;
    }
    // Each operation and, at the mirrored place, its negative.
    ops.resize(2 * found);
    dets.resize(2 * found);
    IMat3* const out = ops.data();
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t k = 0; k < found; ++k) {
        std::int64_t* __restrict x = out[k].data();
        std::int64_t* __restrict y = out[2 * found - 1 - k].data();
        for (int i = 0; i < 3; ++i) {
            const std::int64_t* n = half[k].rows[i];
            const __m128i n01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 3 * i), n01);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 3 * i), _mm_sub_epi64(zero, n01));
            x[3 * i + 2] = n[2];
            y[3 * i + 2] = -n[2];
        }
        dets[k] = half[k].det;
        dets[2 * found - 1 - k] = -half[k].det;  // in three dimensions det(-W) = -det(W)
    }
    places[found] = 0;  // after an odd count, read as the last pair's second row
    if (key && found <= GroupKey::most) {
        std::memcpy(key->rows, places, (found + 1) * sizeof places[0]);
        key->count = static_cast<std::uint32_t>(found);
    }
    if (memo_set && found <= GroupKey::most) {
        std::swap(memo_set[0], memo_set[1]);
        SearchMemo::Entry& m = memo_set[0];
        m.words = 0;
        std::memcpy(m.searched, searched, n_searched * sizeof searched[0]);
        m.found = static_cast<std::uint32_t>(found);
        std::memcpy(m.places, places, (found + 1) * sizeof places[0]);
        std::memcpy(m.slots, slots, found * sizeof slots[0]);
        m.ops.assign(ops.begin(), ops.end());
        m.dets.assign(dets.begin(), dets.end());
        m.words = static_cast<std::uint32_t>(n_searched);
    }
    misses(slots, found);
#else
    point_group_general(g, vectors, tol, largest, ops, dets);
#endif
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

IVec3 primitive_direction(IVec3 n) {
    std::int64_t* x = n.data();
    if (small_primitive(x)) return n;
    const std::int64_t g = gcd3(n(0), n(1), n(2));
    if (g > 1 && (g & (g - 1)) == 0) {
        // an exact division by a power of two is a shift of the magnitude (integer
        // division costs tens of cycles)
        const int shift = __builtin_ctzll(static_cast<std::uint64_t>(g));
        for (int i = 0; i < 3; ++i) n(i) = n(i) < 0 ? -((-n(i)) >> shift) : n(i) >> shift;
    } else if (g > 1) {
        n /= g;
    }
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

void determinants(const std::vector<IMat3>& ops, std::vector<int>& dets) {
    dets.resize(ops.size());
    for (std::size_t k = 0; k < ops.size(); ++k) dets[k] = static_cast<int>(idet(ops[k]));
}

void axes(const std::vector<IMat3>& group, std::vector<Axis>& out) {
    std::vector<int> dets;
    determinants(group, dets);
    axes(group, dets, out);
}

namespace {

// For a proper W != I, a direction n with n (W - I) = 0 when there is one: the first
// non-zero cross product of two columns of W - I, the pairs in the order axes_of_any
// tries them; false when all three are zero.
inline bool fixed_direction(const std::int64_t* w, std::int64_t (&n)[3]) {
    const std::int64_t d[9] = {w[0] - 1, w[1], w[2], w[3], w[4] - 1, w[5], w[6], w[7], w[8] - 1};
    auto cross_of = [&d, &n](int p, int q) {
        n[0] = d[3 + p] * d[6 + q] - d[6 + p] * d[3 + q];
        n[1] = d[6 + p] * d[q] - d[p] * d[6 + q];
        n[2] = d[p] * d[3 + q] - d[3 + p] * d[q];
        return (n[0] | n[1] | n[2]) != 0;
    };
    return cross_of(0, 1) || cross_of(0, 2) || cross_of(1, 2);
}

// A primitive direction of entries below 32 in magnitude packed, 6 bits each, offset;
// and its slot in a table of 128.
inline std::uint64_t small_key(const std::int64_t (&n)[3]) {
    return static_cast<std::uint64_t>(n[0] + 32) << 12 | static_cast<std::uint64_t>(n[1] + 32) << 6 |
           static_cast<std::uint64_t>(n[2] + 32);
}
inline std::size_t slot_of(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 57);  // 7 bits
}

// The axes of any list of operations, one at a time: each operation's axis from the cross
// products of the columns of W - I, the list searched for it.
void axes_of_any(const std::vector<IMat3>& group, const std::vector<int>& dets, std::vector<Axis>& out) {
    out.clear();
    // Every lattice point group holds the inversion, so its proper elements are all its
    // rotations; an improper one is minus a proper one.
    const bool centric = contains(group, IMat3(-IMat3::Identity()));
    for (std::size_t k = 0; k < group.size(); ++k) {
        const IMat3& w0 = group[k];
        const bool improper = dets[k] < 0;
        if (centric && improper) continue;
        const std::int64_t sign = improper ? -1 : 1;  // w = sign w0 is the proper part
        const int order = rotation_order_of_trace(sign * (w0(0, 0) + w0(1, 1) + w0(2, 2)));
        if (order == 1) continue;
        // n (w - I) = 0: n is orthogonal to the columns of w - I, the first non-zero cross
        // product of two of them.
        std::int64_t d[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) d[i][j] = sign * w0(i, j) - (i == j ? 1 : 0);
        }
        static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        IVec3 n = IVec3::Zero();
        bool fixed = false;
        for (const auto& pair : pairs) {
            const int p = pair[0], q = pair[1];
            const std::int64_t x = d[1][p] * d[2][q] - d[2][p] * d[1][q];
            const std::int64_t y = d[2][p] * d[0][q] - d[0][p] * d[2][q];
            const std::int64_t z = d[0][p] * d[1][q] - d[1][p] * d[0][q];
            if (x != 0 || y != 0 || z != 0) {
                n = primitive_direction(IVec3(x, y, z));
                fixed = true;
                break;
            }
        }
        if (!fixed) continue;
        Axis* same = nullptr;
        for (Axis& a : out) {
            if (a.n(0) == n(0) && a.n(1) == n(1) && a.n(2) == n(2)) {
                same = &a;
                break;
            }
        }
        if (!same) {
            out.push_back({n, order, sign * w0});
        } else if (order > same->order) {
            same->order = order;
            same->op = sign * w0;
        }
    }
}

}  // namespace

// The same list, faster for a centric group of small entries (every lattice point group
// of a reduced basis): the improper operations are minus the proper ones and are passed
// over; an axis whose entries are small is found again by its packed key in a small hash
// table. Anything else takes axes_of_any.
void axes(const std::vector<IMat3>& group, const std::vector<int>& dets, std::vector<Axis>& out) {
    out.clear();
    constexpr std::size_t slots = 128;  // a power of two, more than twice the axes held
    if (group.size() > slots / 2 || dets.size() != group.size()) {
        axes_of_any(group, dets, out);
        return;
    }
    std::uint8_t table[slots] = {};  // 1 + the axis's place in out; 0 for an empty slot
    std::uint64_t keys[slots / 2];   // the packed key of each axis of out
    bool centric = false, improper_seen = false;
    const std::size_t count = group.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t* w = group[k].data();
        const std::int64_t trace = w[0] + w[4] + w[8];
        if (dets[k] < 0) {
            improper_seen = true;
            if (trace == -3 && w[0] == -1 && w[4] == -1 && w[8] == -1 && w[1] == 0 && w[2] == 0 && w[3] == 0 &&
                w[5] == 0 && w[6] == 0 && w[7] == 0) {
                centric = true;
            }
            continue;
        }
        const int order = rotation_order_of_trace(trace);
        if (order == 1) continue;
        std::int64_t n[3];
        if (!fixed_direction(w, n)) continue;
        if (!small_primitive(n)) {
            axes_of_any(group, dets, out);  // large entries: the general way
            return;
        }
        const std::uint64_t key = small_key(n);
        std::size_t h = slot_of(key);
        while (table[h] != 0 && keys[table[h] - 1] != key) h = (h + 1) & (slots - 1);
        if (table[h] == 0) {
            keys[out.size()] = key;
            table[h] = static_cast<std::uint8_t>(out.size() + 1);
            out.push_back({IVec3(n[0], n[1], n[2]), order, group[k]});
        } else {
            Axis& same = out[table[h] - 1];
            if (order > same.order) {
                same.order = order;
                same.op = group[k];
            }
        }
    }
    // without the inversion an improper operation's proper part has its own axis
    if (improper_seen && !centric) axes_of_any(group, dets, out);
}

namespace {

// The axes of the full list whose order is in `orders` (bit k for order k), from it.
void filter_orders(unsigned orders, std::vector<Axis>& out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if ((orders >> out[i].order & 1u) != 0) {
            if (kept != i) out[kept] = out[i];
            ++kept;
        }
    }
    out.resize(kept);
}

}  // namespace

namespace {

// The axis of a proper operation is a function of its entries alone, and the operations
// of reduced bases are few (a few dozen kinds over every lattice): it is remembered, per
// thread, for operations of entries in [-4, 3], in a table indexed by a hash of the
// entries packed 3 bits each. An entry holds the packed operation (27 bits) with bit 27
// set (an empty entry is 0), the axis's small_key (bits 28 to 45), its order (bits 46 to
// 48) and whether there is no fixed direction (bit 49) or the axis's entries are not
// small (bit 50).
constexpr std::size_t memo_bits = 10;
struct AxisMemo {
    std::uint64_t entry[std::size_t{1} << memo_bits];
};
thread_local AxisMemo axis_memo;

constexpr std::uint64_t memo_none = std::uint64_t{1} << 49, memo_large = std::uint64_t{1} << 50;

// The axis of a proper W as an entry's bits 28 to 50, as axes finds it.
std::uint64_t axis_bits(const std::int64_t* w) {
    const int order = rotation_order_of_trace(w[0] + w[4] + w[8]);
    std::uint64_t bits = static_cast<std::uint64_t>(order) << 46;
    if (order == 1) return bits;
    std::int64_t n[3];
    if (!fixed_direction(w, n)) return bits | memo_none;
    if (!small_primitive(n)) return bits | memo_large;
    return bits | small_key(n) << 28;
}

// The axis of a proper W as an entry's bits 28 to 50, remembered when its entries are in
// [-4, 3].
inline std::uint64_t remembered_axis_bits(const std::int64_t* w, std::uint64_t* memo) {
    // each entry plus 4 (at least 8 out of [-4, 3]) at bit 3 e
    std::uint64_t packed = 0, range = 0;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
    // entries e and e + 1 in the two halves of a register, four such registers shifted
    // into one: entry e at bit 3 (e / 2) * 2 of its half, the second half then shifted 3
    const __m128i four = _mm_set1_epi64x(4);
    const __m128i* v = reinterpret_cast<const __m128i*>(w);
    const __m128i x01 = _mm_add_epi64(_mm_loadu_si128(v), four);
    const __m128i x23 = _mm_add_epi64(_mm_loadu_si128(v + 1), four);
    const __m128i x45 = _mm_add_epi64(_mm_loadu_si128(v + 2), four);
    const __m128i x67 = _mm_add_epi64(_mm_loadu_si128(v + 3), four);
    const __m128i any = _mm_or_si128(_mm_or_si128(x01, x23), _mm_or_si128(x45, x67));
    const __m128i all = _mm_or_si128(_mm_or_si128(x01, _mm_slli_epi64(x23, 6)),
                                     _mm_or_si128(_mm_slli_epi64(x45, 12), _mm_slli_epi64(x67, 18)));
    const std::uint64_t x8 = static_cast<std::uint64_t>(w[8]) + 4;
    range = static_cast<std::uint64_t>(_mm_cvtsi128_si64(any)) |
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(any, any))) | x8;
    if (range >= 8) return axis_bits(w);
    packed = static_cast<std::uint64_t>(_mm_cvtsi128_si64(all)) |
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all))) << 3 | x8 << 24;
#else
    for (int e = 0; e < 9; ++e) {
        const std::uint64_t x = static_cast<std::uint64_t>(w[e]) + 4;
        range |= x;
        packed |= x << (3 * e);
    }
    if (range >= 8) return axis_bits(w);
#endif
    packed |= std::uint64_t{1} << 27;
    std::uint64_t& entry = memo[(packed * 0x9E3779B97F4A7C15ull) >> (64 - memo_bits)];
    constexpr std::uint64_t op_mask = (std::uint64_t{1} << 28) - 1;
    if ((entry & op_mask) == packed) return entry & ~op_mask;
    const std::uint64_t bits = axis_bits(w);
    entry = bits | packed;
    return bits;
}

}  // namespace

// Only the axes of those orders, in the full list's order. An axis's order is the highest
// of its operations', its operation the first of that order and its place in the list
// that of its first operation of any order: the axes of the operations of the orders
// asked for are found (each operation's axis as the full list finds it, remembered), with
// their first operation and the operation kept; an operation of another order is then
// looked for among them only where it could change their order in the list or drop one
// (be of a higher order than some axis's); the axes above the orders of their other
// operations are taken by their first operation. A group listed as point_group lists it
// (paired) has one proper operation in each pair W, -W at mirrored places: the first half
// is read, and the proper one of each pair taken, with its place.
void axes(const std::vector<IMat3>& group, const std::vector<int>& dets, unsigned orders, bool paired,
          std::vector<Axis>& out) {
    constexpr unsigned every = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 6;
    constexpr std::size_t slots = 128;
    orders &= every;
    const std::size_t count = group.size();
    auto general = [&] {
        axes(group, dets, out);
        if (orders != every) filter_orders(orders, out);
    };
    if (count > slots / 2 || dets.size() != count || (paired && count % 2 != 0)) return general();
    out.clear();
    std::uint8_t table[slots] = {};  // 1 + the axis's place below; 0 for an empty slot
    // the axes found: packed key, order, the places in group of the first operation and
    // of the operation kept, the highest order of its operations of other orders
    std::uint64_t keys[slots / 2];
    int order_of[slots / 2];
    std::size_t first[slots / 2];
    std::size_t op_at[slots / 2];
    int other[slots / 2];
    std::size_t found = 0;
    std::size_t rest[slots / 2];  // the operations of other orders, and their orders
    int rest_order[slots / 2];
    std::size_t n_rest = 0;
    bool centric = false, improper_seen = false;
    std::uint64_t* const memo = axis_memo.entry;
    auto slot = [&](std::uint64_t key) {
        std::size_t h = slot_of(key);
        while (table[h] != 0 && keys[table[h] - 1] != key) h = (h + 1) & (slots - 1);
        return h;
    };
    const std::size_t end = paired ? count / 2 : count;
    for (std::size_t i = 0; i < end; ++i) {
        std::size_t k = i;
        if (dets[i] < 0) {
            if (paired) {
                k = count - 1 - i;  // -W, proper
            } else {
                improper_seen = true;
                const std::int64_t* w = group[i].data();
                if (w[0] == -1 && w[4] == -1 && w[8] == -1 && w[1] == 0 && w[2] == 0 && w[3] == 0 && w[5] == 0 &&
                    w[6] == 0 && w[7] == 0) {
                    centric = true;
                }
                continue;
            }
        }
        const std::int64_t* w = group[k].data();
        const int order = rotation_order_of_trace(w[0] + w[4] + w[8]);
        if (order == 1) {
            if (paired && w[0] == 1 && w[4] == 1 && w[8] == 1 && w[1] == 0 && w[2] == 0 && w[3] == 0 && w[5] == 0 &&
                w[6] == 0 && w[7] == 0) {
                centric = true;  // the identity, and so its negative at the mirrored place
            }
            continue;
        }
        if ((orders >> order & 1u) == 0) {
            rest[n_rest] = k;
            rest_order[n_rest++] = order;
            continue;
        }
        const std::uint64_t bits = remembered_axis_bits(w, memo);
        if ((bits & memo_none) != 0) continue;
        if ((bits & memo_large) != 0) return general();
        const std::uint64_t key = bits >> 28 & ((std::uint64_t{1} << 18) - 1);
        const std::size_t h = slot(key);
        if (table[h] == 0) {
            const std::size_t at = found++;
            keys[at] = key;
            order_of[at] = order;
            first[at] = k;
            op_at[at] = k;
            other[at] = 1;
            table[h] = static_cast<std::uint8_t>(at + 1);
        } else {
            const std::size_t at = table[h] - 1u;
            first[at] = std::min(first[at], k);
            if (order > order_of[at] || (order == order_of[at] && k < op_at[at])) {
                order_of[at] = order;
                op_at[at] = k;
            }
        }
    }
    // without the inversion an improper operation's proper part has its own axis
    if (paired ? !centric : improper_seen && !centric) return general();
    if (found == 0) return;
    // An operation of an order below all those found changes no order, and places in
    // the list only by coming before an axis's first operation. After the second latest
    // first operation it can only move the latest axis, still after all the others: no
    // change (the first operations only come earlier as operations are found).
    std::size_t latest = 0, second = 0;
    int lowest = 6;
    for (std::size_t i = 0; i < found; ++i) {
        if (first[i] > latest) {
            second = latest;
            latest = first[i];
        } else {
            second = std::max(second, first[i]);
        }
        lowest = std::min(lowest, order_of[i]);
    }
    for (std::size_t r = 0; r < n_rest; ++r) {
        const std::size_t k = rest[r];
        const int order = rest_order[r];
        if (order < lowest && (found == 1 || k > second)) continue;
        const std::uint64_t bits = remembered_axis_bits(group[k].data(), memo);
        if ((bits & memo_none) != 0) continue;
        if ((bits & memo_large) != 0) return general();
        const std::size_t h = slot(bits >> 28 & ((std::uint64_t{1} << 18) - 1));
        if (table[h] == 0) continue;  // an axis of other orders only
        const std::size_t at = table[h] - 1u;
        first[at] = std::min(first[at], k);
        other[at] = std::max(other[at], order);
    }
    // the axes above the orders of their other operations, by their first operation
    std::size_t place[slots / 2];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < found; ++i) {
        if (order_of[i] < other[i]) continue;
        std::size_t j = kept++;
        for (; j > 0 && first[place[j - 1]] > first[i]; --j) place[j] = place[j - 1];
        place[j] = i;
    }
    for (std::size_t j = 0; j < kept; ++j) {
        const std::size_t i = place[j];
        const std::int64_t n0 = static_cast<std::int64_t>(keys[i] >> 12 & 63) - 32;
        const std::int64_t n1 = static_cast<std::int64_t>(keys[i] >> 6 & 63) - 32;
        const std::int64_t n2 = static_cast<std::int64_t>(keys[i] & 63) - 32;
        out.push_back({IVec3(n0, n1, n2), order_of[i], group[op_at[i]]});
    }
}

std::vector<Axis> axes(const std::vector<IMat3>& group) {
    std::vector<Axis> out;
    axes(group, out);
    return out;
}

std::vector<IVec3> axes_of_order(const std::vector<Axis>& ax, int order) {
    std::vector<IVec3> out;
    for (const Axis& a : ax) {
        if (a.order == order) out.push_back(a.n);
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

}  // namespace detail
}  // namespace lattice
