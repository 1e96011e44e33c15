// What the steps of the classification share: the integer and vector types, the
// tolerances of the reduction, and each step's entry function. Internal to lattice/;
// callers use lattice.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <Eigen/Dense>

#include "lattice.h"

namespace lattice {
namespace detail {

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

inline Vec3 row(const Mat3& m, int i) { return m.row(i); }

// The product of two integer matrices, written out: the generic product is several times
// slower for these small fixed sizes.
inline IMat3 mul(const IMat3& a, const IMat3& b) {
    IMat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    }
    return r;
}

inline std::int64_t idet(const IMat3& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

inline double metric(const Mat3& g, const IVec3& u, const IVec3& v) {
    return u.cast<double>() * g * v.cast<double>().transpose();
}

// Step 1 (reduce.cpp): Niggli reduction of the rows of a basis, tracking the integer
// matrix m with reduced == m @ original.
struct Reduced {
    Mat3 basis;
    IMat3 m;
};
bool niggli(const Mat3& start, double eps, Reduced& out);

// Step 2 (point_group.cpp): the point group of the lattice within the tolerance, as
// integer matrices W whose rows are the images of the basis vectors.
struct Candidate {
    IVec3 n;
    double norm2;
    Vec3 v;  // n @ basis, for the first half of the candidates (the second half's are their negatives)
};
// How many candidates there are: every integer combination within search_range whose
// coefficients are not all even. An even combination (0 included) is twice a shorter
// parallel one and never a row of a unimodular matrix: it is neither the image of a basis
// vector, nor the shortest vector of a plane, nor an edge of a primitive cell.
constexpr std::size_t candidate_count =
    (2 * search_range + 1) * (2 * search_range + 1) * (2 * search_range + 1) -
    (2 * (search_range / 2) + 1) * (2 * (search_range / 2) + 1) * (2 * (search_range / 2) + 1);
// The candidates of a reduced basis, into out, in the lexicographic order of their
// coefficients (a candidate's negative sits at the mirrored index): its storage and the
// coefficients n are kept from call to call (nothing else writes to it), the vectors are
// filled per cell.
void lattice_vectors(const Mat3& basis, std::vector<Candidate>& out);
// The candidates' coefficients in that order, built once.
const std::array<IVec3, candidate_count>& candidate_coefficients();
// The slot of a memory's key: its n 8-byte words (any type, read as bytes), each times
// its own odd factor (independent products), then mixed; the top `bits` bits.
inline std::size_t memo_slot(const void* key, std::size_t n, std::uint64_t seed, unsigned bits) {
    std::uint64_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t word;
        std::memcpy(&word, static_cast<const unsigned char*>(key) + 8 * i, sizeof word);
        x += word * (0x9E3779B97F4A7C15ull + 4 * i);
    }
    x = (x ^ x >> 31) * 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>((x ^ x >> 29) >> (64 - bits));
}
// A list of operations as point_group's search lists them: the places in the candidates
// of the three rows of each operation of its first half, 7 bits each, first row lowest
// (the second half is the first negated, in reverse order, and the determinants follow
// from the rows). Equal keys are equal lists. count 0: no key (the list is longer, or
// came from the general search).
static_assert(candidate_count <= 128, "a candidate's place takes 7 bits");
struct GroupKey {
    static constexpr std::size_t most = 32;
    std::uint32_t count = 0;
    std::uint32_t rows[most + 1];  // after an odd count, a 0
};
// What point_group's search found for earlier cells, by what it searched: the places of
// the candidates that are images of the basis vectors, which vectors each is an image of,
// and which pairs of them pass the tests of scalar products. The same give the same
// operations, and only how far they miss the metric is found again. Sets of two entries,
// a new one entering its set first (the set's first moving second, its second forgotten).
struct SearchMemo {
    static constexpr std::size_t sets = 64, most_words = 40;
    struct Entry {
        std::uint32_t words = 0;  // the length of what was searched, 0 for an empty entry
        std::uint64_t searched[most_words] = {};
        std::uint32_t found = 0;                        // operations of the first half
        std::uint32_t places[GroupKey::most + 1] = {};  // their key's rows
        std::uint32_t slots[GroupKey::most] = {};       // their rows' places among the images
        std::vector<IMat3> ops;
        std::vector<int> dets;
    };
    Entry entry[sets][2];
    // After point_group, the entry whose operations and determinants it found (ops and
    // dets left as they were), or null (they are in ops and dets).
    const Entry* hit = nullptr;
};
// The operations, into ops, and in `largest` the largest strain (in units of tol) by
// which any of them misses the metric g.
// dets holds each operation's determinant (1 or -1), in the order of ops; key, when
// given, the list's key; memo, when given, the searches of earlier cells (and in its
// hit, where the lists are).
void point_group(const Mat3& g, const std::vector<Candidate>& vectors, double tol, double& largest,
                 std::vector<IMat3>& ops, std::vector<int>& dets, GroupKey* key = nullptr,
                 SearchMemo* memo = nullptr);
// The determinants of a list of operations, in its order.
void determinants(const std::vector<IMat3>& ops, std::vector<int>& dets);
bool contains(const std::vector<IMat3>& group, const IMat3& op);

// Rotation axes. For a proper W != I, the axis is the primitive integer n with n W = n;
// the shortest lattice vector along it is n itself. The order follows from the trace.
struct Axis {
    IVec3 n;
    int order;
    IMat3 op;  // a rotation of that order about n
};
IVec3 primitive_direction(IVec3 n);
IVec3 cross(const IVec3& a, const IVec3& b);
void axes(const std::vector<IMat3>& group, const std::vector<int>& dets, std::vector<Axis>& out);
void axes(const std::vector<IMat3>& group, std::vector<Axis>& out);
// Of the same list only the axes whose order is in `orders` (bit k for order k), in its
// order; paired when the group is listed as point_group lists it.
void axes(const std::vector<IMat3>& group, const std::vector<int>& dets, unsigned orders, bool paired,
          std::vector<Axis>& out);
std::vector<Axis> axes(const std::vector<IMat3>& group);
std::vector<IVec3> axes_of_order(const std::vector<Axis>& ax, int order);
bool valid_order(std::size_t n);
bool is_group(const std::vector<IMat3>& ops, const std::vector<Axis>& axes_of_ops);
// The holohedry of a crystal whose Laue group is `laue`, within the lattice's point group.
std::vector<IMat3> crystal_holohedry(const std::vector<IMat3>& laue, const std::vector<IMat3>& lattice);

// Step 3 (setting.cpp): the conventional axes. conv holds the conventional vectors as
// integer rows in the reduced basis.
struct Setting {
    Bravais bravais;
    IMat3 conv;   // conventional vectors a, b, c (rows), right-handed
    int family;   // 0 cubic, 1 hexagonal, 2 tetragonal, 3 rhombohedral, 4 orthorhombic,
                  // 5 monoclinic, 6 triclinic
};
bool setting(const std::vector<IMat3>& group, const std::vector<Axis>& ax, const Mat3& g,
             const Mat3& basis, const std::vector<Candidate>& vectors, Setting& out);
// The orders of the axes setting reads for a group of that order (bit k for order k):
// the list of those axes alone gives the same setting.
unsigned setting_axis_orders(std::size_t group_order);

// Step 4 (variant.cpp): the standard parameters (at unit volume) and the variant of a
// setting, with to_std the standard primitive rows in the reduced basis. gs is the
// metric of the reduced basis averaged over the group. False when the setting does not
// give a standard primitive cell.
bool variant(const Setting& set, const Mat3& gs, const Mat3& basis, double tol, Result& r,
             IMat3& to_std);
double angle(const Mat3& g, int i, int j);

// Step 5 (transform.cpp): of the settings equivalent under the group, the one closest to
// the cell; r.to_primitive and r.row from it.
void transform(const std::vector<IMat3>& group, const std::vector<int>& dets, const IMat3& reduced_from_cell,
               const IMat3& to_std, Result& r);

}  // namespace detail
}  // namespace lattice
