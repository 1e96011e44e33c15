// The first Brillouin zone as the Wigner-Seitz cell of the reciprocal lattice.
//
// The reciprocal basis is reduced to an obtuse superbase v0..v3 (v0 + v1 + v2 + v3 = 0,
// every Selling parameter p_ij = -v_i . v_j >= 0; Selling's reduction). The Delaunay
// tetrahedra of the lattice at 0 are then, for each of the 24 orderings (a, b, c, d) of
// 0..3, the tetrahedron 0, v_a, v_a + v_b, v_a + v_b + v_c; the zone's vertices are their
// circumcentres, and its candidate faces are the 14 planes K . G = |G|^2 / 2 for G = v_S,
// the sum over a non-empty proper subset S of 0..3, whose vertices are the circumcentres of
// the orderings that begin with S. The edge between the circumcentres of two orderings
// that differ by swapping neighbours a and b has a length proportional to p_ab; when p_ab
// vanishes (a cubic, body-centred or hexagonal lattice, say) all those edges vanish
// together and their end points are one vertex, and a face left with fewer than three
// vertices is no face. Deciding that per pair (a, b), rather than per vertex by distance,
// keeps the faces, edges and vertices a closed polyhedron for any lattice, however close
// to a more symmetric one.
//
// All geometry is in double, in units where the longest superbase vector has a length in
// [1, 2); that scaling is by a power of two and therefore exact (short of the subnormal
// range), and the tolerances below are relative to it. It is done in the superbase's own
// frame (canonical_frame), its shortest vector along x, and turned back to the cell's at the
// end, so that the zone's accuracy does not depend on the cell's orientation.
#include "zone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <Eigen/QR>

namespace zone {
namespace {

using Vector3 = Eigen::Vector3d;

constexpr double kTwoPi = 6.283185307179586476925286766559;

// A basis whose volume is below this fraction of the product of its lengths is degenerate.
constexpr double kDegenerateVolume = 1e-10;

// Pairwise size reduction subtracts round(mu) b_j from b_i only when |mu| exceeds one half
// by this much, so that rounding noise at a tie cannot make two vectors trade places forever.
constexpr double kReductionSlack = 1e-9;
// Sweeps of the pairwise size reduction (each sweep shortens some vector or ends it); a
// well-conditioned input needs one or two, a very skewed one a few dozen.
constexpr int kMaxReductionSweeps = 200;
// Selling steps after the size reduction; each removes a pair with v_i . v_j above the
// slack below and shortens the superbase.
constexpr int kMaxSellingSteps = 200;
// A superbase is obtuse when every v_i . v_j <= kObtuseSlack * |v_i| |v_j|: relative to
// the pair, so that the short vectors of a strongly anisotropic lattice are held to the
// same angle as the long ones.
constexpr double kObtuseSlack = 1e-12;
// The same for the superbase summed accurately (see obtuse_superbase): a few times the
// rounding of a cosine of vectors accurate to eps. An angle that much past 90 degrees is taken
// as 90 degrees, which moves the zone's vertices by about that much times the anisotropy.
constexpr double kAccurateObtuseSlack = 2e-15;

// An edge shorter than this fraction of the zone's inradius (half its shortest superbase
// vector) is no edge: its two end points are one vertex (see above: all edges of one pair
// of superbase vectors at once). Relative to the zone's smallest extent, so that a strongly
// anisotropic zone keeps the short edges that a tilt of its long axis makes.
constexpr double kEdgeTol = 1e-9;

Vector3 row(const Matrix3& m, int i) { return m.row(i).transpose(); }

// b_i -= round(b_i . b_j / |b_j|^2) b_j for every ordered pair, until no vector shortens.
void size_reduce(std::array<Vector3, 3>& b) {
    for (int sweep = 0; sweep < kMaxReductionSweeps; ++sweep) {
        bool changed = false;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (i == j) continue;
                const double mu = b[i].dot(b[j]) / b[j].squaredNorm();
                if (std::abs(mu) > 0.5 + kReductionSlack) {
                    b[i] -= std::nearbyint(mu) * b[j];
                    changed = true;
                }
            }
        }
        if (!changed) return;
    }
    // Not fully size-reduced: still a basis of the same lattice; Selling's steps continue.
}

// The sum of the float terms, rounded once at the end: TwoSum keeps each addition's rounding
// error, so that a short vector that is a combination of long ones (as a superbase vector
// may be) is accurate relative to its own length, not to theirs.
Vector3 accurate_sum(const Vector3* terms, int n) {
    Vector3 sum = Vector3::Zero(), error = Vector3::Zero();
    for (int t = 0; t < n; ++t) {
        for (int c = 0; c < 3; ++c) {
            const double a = sum(c), b = terms[t](c);
            const double s = a + b, bb = s - a;
            error(c) += (a - (s - bb)) + (b - bb);
            sum(c) = s;
        }
    }
    return sum + error;
}

// Integer coefficients of the superbase vectors in the basis b; a larger one than this
// (never seen from a size-reduced basis) keeps the vectors as the steps summed them.
constexpr int kMaxExactCoefficient = 16;

// The superbase vector with coefficients n in b, summed accurately; false when a coefficient
// is beyond kMaxExactCoefficient.
bool exact_combination(const std::array<Vector3, 3>& b, const std::array<int, 3>& n, Vector3& out) {
    std::array<Vector3, 3 * kMaxExactCoefficient> terms;
    int count = 0;
    for (int c = 0; c < 3; ++c) {
        if (std::abs(n[c]) > kMaxExactCoefficient) return false;
        for (int m = 0; m < std::abs(n[c]); ++m) terms[count++] = n[c] > 0 ? b[c] : Vector3(-b[c]);
    }
    out = accurate_sum(terms.data(), count);
    return true;
}

// The pair (i, j) of the largest cosine v_i . v_j / (|v_i| |v_j|), and that cosine.
double most_acute_pair(const std::array<Vector3, 4>& v, int& bi, int& bj) {
    double worst = -1.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            const double d = v[i].dot(v[j]) / (v[i].norm() * v[j].norm());
            if (d > worst) {
                worst = d;
                bi = i;
                bj = j;
            }
        }
    }
    return worst;
}

// Selling's step on the pair (i, j) with v_i . v_j > 0: (v_i, v_j, v_k, v_l) -> (-v_i, v_j,
// v_k + v_i, v_l + v_i), a superbase of the same lattice whose squared lengths sum to
// 2 v_i . v_j less; the coefficients n in b follow.
void selling_step(std::array<Vector3, 4>& v, std::array<std::array<int, 3>, 4>& n, int bi, int bj) {
    const Vector3 vi = v[bi];
    const std::array<int, 3> ni = n[bi];
    for (int k = 0; k < 4; ++k) {
        if (k != bi && k != bj) {
            v[k] += vi;
            for (int c = 0; c < 3; ++c) n[k][c] += ni[c];
        }
    }
    v[bi] = -vi;
    for (int c = 0; c < 3; ++c) n[bi][c] = -ni[c];
}

// Selling's reduction of the superbase of b to an obtuse one. The steps run first on the
// float vectors, to kObtuseSlack; the vectors are then summed again from their integer
// coefficients in b, so that each is accurate relative to its own length (a short one made
// from long ones would otherwise carry their rounding, and an angle near 90 degrees with
// it, one that a strongly anisotropic lattice turns into its zone's short edges), and the
// steps go on, on the accurate vectors, to kAccurateObtuseSlack.
std::array<Vector3, 4> obtuse_superbase(const std::array<Vector3, 3>& b) {
    std::array<Vector3, 4> v{-(b[0] + b[1] + b[2]), b[0], b[1], b[2]};
    std::array<std::array<int, 3>, 4> n{{{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    bool accurate = false;
    for (int step = 0;; ++step) {
        int bi = 0, bj = 1;
        const double worst = most_acute_pair(v, bi, bj);
        if (worst <= (accurate ? kAccurateObtuseSlack : kObtuseSlack)) {
            if (accurate) return v;
            std::array<Vector3, 4> w;
            bool all = true;
            for (int i = 0; i < 4 && all; ++i) all = exact_combination(b, n[i], w[i]);
            if (!all) return v;
            v = w;
            accurate = true;
            continue;
        }
        if (step >= kMaxSellingSteps) {
            throw std::runtime_error("brillouin_zone: the reduction of the reciprocal basis did not converge");
        }
        selling_step(v, n, bi, bj);
        for (int i = 0; i < 4 && accurate; ++i) accurate = exact_combination(b, n[i], v[i]);
    }
}

constexpr int kOrderings = 24;
constexpr int kCandidates = 14;
using Ordering = std::array<int, 4>;

// o with the entries at positions k and k + 1 exchanged.
Ordering swapped(Ordering o, int k) {
    std::swap(o[k], o[k + 1]);
    return o;
}

// The combinatorics of an obtuse superbase, the same for every lattice: the 24 orderings
// of 0..3 (lexicographic), for each the orderings one exchange of neighbours away, and for
// each candidate face (the subsets S = 1..14 as bit masks) its orderings in cyclic order.
struct Orderings {
    std::array<Ordering, kOrderings> all{};
    std::array<std::array<int, 3>, kOrderings> exchanged{};  // [i][k]: positions k, k + 1
    std::array<std::array<int, 6>, kCandidates> cycle{};
    std::array<int, kCandidates> cycle_size{};

    Orderings() {
        Ordering o{0, 1, 2, 3};
        int n = 0;
        do {
            all[n++] = o;
        } while (std::next_permutation(o.begin(), o.end()));
        for (int i = 0; i < kOrderings; ++i) {
            for (int k = 0; k < 3; ++k) exchanged[i][k] = index(swapped(all[i], k));
        }
        for (int mask = 1; mask <= kCandidates; ++mask) {
            // The orderings that begin with S; neighbours in the cycle differ by one exchange.
            Ordering first{};
            int size = 0, m = 0;
            for (int i = 0; i < 4; ++i) {
                if (mask >> i & 1) first[m++] = i;
            }
            size = m;
            for (int i = 0; i < 4; ++i) {
                if (!(mask >> i & 1)) first[m++] = i;
            }
            // Two and two: (a b | c d), (b a | c d), (b a | d c), (a b | d c). One and three,
            // or three and one: the part of three runs through its six orders, exchanging
            // its first two and its last two entries alternately.
            const std::array<int, 6> steps = size == 2   ? std::array<int, 6>{0, 2, 0, 2, 0, 2}
                                             : size == 1 ? std::array<int, 6>{1, 2, 1, 2, 1, 2}
                                                         : std::array<int, 6>{0, 1, 0, 1, 0, 1};
            const int length = size == 2 ? 4 : 6;
            int at = index(first);
            for (int s = 0; s < length; ++s) {
                cycle[mask - 1][s] = at;
                at = exchanged[at][steps[s]];
            }
            cycle_size[mask - 1] = length;
        }
    }

    int index(const Ordering& o) const {
        return static_cast<int>(std::lower_bound(all.begin(), all.end(), o) - all.begin());
    }
};

const Orderings& orderings() {
    static const Orderings tables;
    return tables;
}

// The circumcentre of the tetrahedron 0, A = v_a, B = v_a + v_b, C = v_a + v_b + v_c: the
// point x equidistant from the four, so that x . e = (|Q|^2 - |P|^2) / 2 = e . (P + Q) / 2
// for each edge e from P to Q. Three edges fix it; of the three pairs of opposite edges
// (never coplanar) the shortest, and the shortest edge besides: for the tall, thin
// tetrahedra of a strongly anisotropic lattice that keeps the short directions free of
// the squares of the long vectors (Cramer's rule on A, B, C mixes them in, losing up to
// eps L^2 there). The determinant is a multiple of the cell volume, never small.
Vector3 circumcentre(const std::array<Vector3, 4>& v, const Ordering& o) {
    const Vector3& a = v[o[0]];
    const Vector3& b = v[o[1]];
    const Vector3& c = v[o[2]];
    const Vector3& d = v[o[3]];
    // edges 0A, AB, BC, C0, 0B, AC; opposite pairs (0, 2), (1, 3), (4, 5)
    const std::array<Vector3, 6> e{a, b, c, d, a + b, b + c};
    const std::array<double, 6> r{0.5 * a.squaredNorm(),
                                  b.dot(a) + 0.5 * b.squaredNorm(),
                                  c.dot(a) + c.dot(b) + 0.5 * c.squaredNorm(),
                                  -0.5 * d.squaredNorm(),
                                  0.5 * e[4].squaredNorm(),
                                  e[5].dot(a) + 0.5 * e[5].squaredNorm()};
    std::array<double, 6> n2;
    for (int i = 0; i < 6; ++i) n2[i] = e[i].squaredNorm();
    static const int pairs[3][2] = {{0, 2}, {1, 3}, {4, 5}};
    int p = 0;
    for (int i = 1; i < 3; ++i) {
        if (n2[pairs[i][0]] * n2[pairs[i][1]] < n2[pairs[p][0]] * n2[pairs[p][1]]) p = i;
    }
    const int i = pairs[p][0], j = pairs[p][1];
    int k = -1;
    for (int m = 0; m < 6; ++m) {
        if (m != i && m != j && (k < 0 || n2[m] < n2[k])) k = m;
    }
    const Vector3 jk = e[j].cross(e[k]), ki = e[k].cross(e[i]), ij = e[i].cross(e[j]);
    return (r[i] * jk + r[j] * ki + r[k] * ij) / e[i].dot(jk);
}

// The superbase in a frame where its three shortest vectors, shortest first, are the
// columns of an upper-triangular matrix (x along the shortest, y in the plane of the two
// shortest): rotation * superbase[i] is the original v_i, up to rounding relative to |v_i|.
// There each component of a vector is rounded relative to its own size, as it is for a
// lattice along the axes: a short direction never carries the rounding of a long vector, and
// the fourth vector, minus the sum of the other three, makes a superbase that sums to zero to
// within the rounding of each component. The construction is invariant under rotations and
// mirrors, so the zone is the one of the cell's frame, turned.
struct Frame {
    std::array<Vector3, 4> superbase;
    Eigen::Matrix3d rotation;  // orthogonal
    bool mirrored;             // det(rotation) < 0
};

Frame canonical_frame(const std::array<Vector3, 4>& v) {
    std::array<int, 4> order{0, 1, 2, 3};
    std::stable_sort(order.begin(), order.end(),
                     [&](int i, int j) { return v[i].squaredNorm() < v[j].squaredNorm(); });
    Eigen::Matrix3d a;
    for (int k = 0; k < 3; ++k) a.col(k) = v[order[k]];
    const Eigen::HouseholderQR<Eigen::Matrix3d> qr(a);
    Frame f;
    f.rotation = qr.householderQ();
    f.mirrored = f.rotation.determinant() < 0.0;
    const Eigen::Matrix3d r = qr.matrixQR().triangularView<Eigen::Upper>();
    for (int k = 0; k < 3; ++k) f.superbase[order[k]] = r.col(k);
    f.superbase[order[3]] = -(r.col(0) + r.col(1) + r.col(2));
    return f;
}

int find(std::array<int, kOrderings>& parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

}  // namespace

Zone brillouin_zone(const Matrix3& primitive) {
    if (!primitive.allFinite()) {
        throw std::invalid_argument("brillouin_zone: the cell has a non-finite entry");
    }
    const double volume = std::abs(primitive.determinant());
    const double lengths = primitive.row(0).norm() * primitive.row(1).norm() * primitive.row(2).norm();
    if (!(volume > kDegenerateVolume * lengths)) {
        throw std::invalid_argument("brillouin_zone: the cell is singular or degenerate");
    }

    // Reciprocal basis (rows): 2 pi inv(reduced)^T, of the direct basis size-reduced first:
    // a skewed basis (the standard cell of a long body-centred lattice has three nearly
    // parallel vectors) would lose the short directions in the inverse.
    std::array<Vector3, 3> direct{row(primitive, 0), row(primitive, 1), row(primitive, 2)};
    size_reduce(direct);
    Matrix3 reduced;
    for (int i = 0; i < 3; ++i) reduced.row(i) = direct[i].transpose();
    const Matrix3 reciprocal = kTwoPi * reduced.inverse().transpose();
    std::array<Vector3, 3> b{row(reciprocal, 0), row(reciprocal, 1), row(reciprocal, 2)};
    size_reduce(b);
    std::array<Vector3, 4> v = obtuse_superbase(b);

    // Exact rescaling by 2^-e so that the longest superbase vector has length in [1, 2).
    double longest = 0.0;
    for (const Vector3& x : v) longest = std::max(longest, x.norm());
    const int e = std::ilogb(longest);
    const double down = std::ldexp(1.0, -e), up = std::ldexp(1.0, e);
    for (Vector3& x : v) x *= down;

    // The zone is built in a frame of the superbase's own (see canonical_frame) and turned
    // back at the end; in the cell's frame a long vector's rounding, eps L in every
    // component, would reach the short directions and the vertices there by eps L^2 / S.
    const Frame frame = canonical_frame(v);
    v = frame.superbase;

    const Orderings& o = orderings();
    std::array<Vector3, kOrderings> centre;
    for (int i = 0; i < kOrderings; ++i) centre[i] = circumcentre(v, o.all[i]);

    double inradius = v[0].norm();
    for (const Vector3& x : v) inradius = std::min(inradius, x.norm());
    inradius /= 2;
    // The edges of pair (x, y) vanish when p_xy <= 0 (within the reduction's slack) or when
    // the longest of them is shorter than kEdgeTol of the zone's inradius (their lengths are
    // proportional to p_xy, by factors as different as the zone's extents); then the
    // orderings that differ by exchanging neighbours x and y give one vertex.
    std::array<std::array<double, 4>, 4> longest_edge{};
    for (int i = 0; i < kOrderings; ++i) {
        for (int k = 0; k < 3; ++k) {
            const int x = o.all[i][k], y = o.all[i][k + 1];
            const double length = (centre[i] - centre[o.exchanged[i][k]]).norm();
            longest_edge[x][y] = longest_edge[y][x] = std::max(longest_edge[x][y], length);
        }
    }
    std::array<std::array<bool, 4>, 4> vanishes{};
    for (int x = 0; x < 4; ++x) {
        for (int y = x + 1; y < 4; ++y) {
            vanishes[x][y] = vanishes[y][x] =
                -v[x].dot(v[y]) <= 0.0 || longest_edge[x][y] <= kEdgeTol * inradius;
        }
    }
    std::array<int, kOrderings> parent;
    for (int i = 0; i < kOrderings; ++i) parent[i] = i;
    for (int i = 0; i < kOrderings; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (vanishes[o.all[i][k]][o.all[i][k + 1]]) {
                const int r = find(parent, i), s = find(parent, o.exchanged[i][k]);
                parent[std::max(r, s)] = std::min(r, s);
            }
        }
    }

    // One vertex per class, at the mean of its circumcentres, numbered in the order of
    // the classes' first orderings.
    std::array<int, kOrderings> vertex;
    vertex.fill(-1);
    std::vector<Vector3> points;
    std::vector<int> members;
    points.reserve(kOrderings);
    members.reserve(kOrderings);
    for (int i = 0; i < kOrderings; ++i) {
        const int r = find(parent, i);
        if (vertex[r] < 0) {
            vertex[r] = static_cast<int>(points.size());
            points.push_back(Vector3::Zero());
            members.push_back(0);
        }
        vertex[i] = vertex[r];
        points[vertex[i]] += centre[i];
        ++members[vertex[i]];
    }
    for (std::size_t q = 0; q < points.size(); ++q) points[q] /= static_cast<double>(members[q]);

    // Faces: the vertices of each plane's orderings in cyclic order, each vertex once,
    // turned counter-clockwise seen from outside; fewer than three vertices is no face.
    Zone zone;
    zone.faces.reserve(kCandidates);
    for (int mask = 1; mask <= kCandidates; ++mask) {
        Vector3 g = Vector3::Zero();
        for (int i = 0; i < 4; ++i) {
            if (mask >> i & 1) g += v[i];
        }
        Face face;
        face.reserve(6);
        for (int s = 0; s < o.cycle_size[mask - 1]; ++s) {
            const int q = vertex[o.cycle[mask - 1][s]];
            if (std::find(face.begin(), face.end(), q) == face.end()) face.push_back(q);
        }
        if (face.size() < 3) continue;
        // Newell's normal about the face's centroid, which keeps it accurate for a small face
        // far from the origin.
        Vector3 mid = Vector3::Zero();
        for (int q : face) mid += points[q];
        mid /= static_cast<double>(face.size());
        Vector3 newell = Vector3::Zero();
        for (std::size_t s = 0; s < face.size(); ++s) {
            newell += (points[face[s]] - mid).cross(points[face[(s + 1) % face.size()]] - mid);
        }
        // A mirrored frame turns every face the other way round.
        if ((newell.dot(g) < 0.0) != frame.mirrored) std::reverse(face.begin(), face.end());
        zone.faces.push_back(std::move(face));
    }

    zone.vertices.resize(static_cast<Eigen::Index>(points.size()), 3);
    for (std::size_t q = 0; q < points.size(); ++q) {
        const Vector3 x = frame.rotation * points[q];
        for (int c = 0; c < 3; ++c) zone.vertices(static_cast<Eigen::Index>(q), c) = x(c) * up;
    }
    return zone;
}

}  // namespace zone
