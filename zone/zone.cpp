// The first Brillouin zone as the Wigner-Seitz cell of the reciprocal lattice.
//
// The reciprocal basis is reduced to an obtuse superbase v0..v3 (v0 + v1 + v2 + v3 = 0,
// every v_i . v_j <= 0; Selling's reduction). For such a superbase every Voronoi-relevant
// vector of the lattice is one of the 14 sums of a non-empty proper subset of v0..v3, so
// the zone is the intersection of the 14 half-spaces K . G <= |G|^2 / 2. Its vertices are
// the points where three of these planes meet and which satisfy all 14 inequalities; a
// plane is a face when at least three distinct vertices lie on it (planes that only touch
// the zone in an edge or a vertex are not faces). All geometry is in double, in units
// where the longest superbase vector has a length in [1, 2); the scaling is by a power of
// two and therefore exact, and every tolerance below is a length or an area in those units.
#include "zone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <Eigen/Geometry>
#include <Eigen/LU>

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
// A superbase is obtuse when every v_i . v_j <= kObtuseSlack * max |v|^2.
constexpr double kObtuseSlack = 1e-12;

// Three planes whose unit normals span a parallelepiped of volume below this are taken as
// meeting in no single point (their intersection point, if any, would be too inaccurate).
constexpr double kSingularTriple = 1e-5;
// A point is inside a half-space, or on its plane, within this distance.
constexpr double kPlaneTol = 2e-9;
// Two vertices closer than this in every coordinate are one vertex.
constexpr double kVertexTol = 1e-9;
// A face whose polygon has a smaller area is no face (the plane touches an edge).
constexpr double kMinFaceArea = 1e-12;

constexpr int kPlanes = 14;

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

// Selling's reduction of the superbase of b to an obtuse one.
std::array<Vector3, 4> obtuse_superbase(const std::array<Vector3, 3>& b) {
    std::array<Vector3, 4> v{-(b[0] + b[1] + b[2]), b[0], b[1], b[2]};
    for (int step = 0;; ++step) {
        double longest = 0.0;
        for (const Vector3& x : v) longest = std::max(longest, x.squaredNorm());
        int bi = 0, bj = 1;
        double worst = v[0].dot(v[1]);
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                const double d = v[i].dot(v[j]);
                if (d > worst) {
                    worst = d;
                    bi = i;
                    bj = j;
                }
            }
        }
        if (worst <= kObtuseSlack * longest) return v;
        if (step == kMaxSellingSteps) {
            throw std::runtime_error("brillouin_zone: the reduction of the reciprocal basis did not converge");
        }
        // v_i . v_j > 0: (v_i, v_j, v_k, v_l) -> (-v_i, v_j, v_k + v_i, v_l + v_i), a
        // superbase of the same lattice whose squared lengths sum to 2 v_i . v_j less.
        const Vector3 vi = v[bi];
        for (int k = 0; k < 4; ++k) {
            if (k != bi && k != bj) v[k] += vi;
        }
        v[bi] = -vi;
    }
}

struct Plane {
    Vector3 normal;  // unit, outward
    double offset;   // distance from the origin: |G| / 2
};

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

    // Reciprocal basis (rows): 2 pi inv(primitive)^T.
    const Matrix3 reciprocal = kTwoPi * primitive.inverse().transpose();
    std::array<Vector3, 3> b{row(reciprocal, 0), row(reciprocal, 1), row(reciprocal, 2)};
    size_reduce(b);
    std::array<Vector3, 4> v = obtuse_superbase(b);

    // Exact rescaling by 2^-e so that the longest superbase vector has length in [1, 2).
    double longest = 0.0;
    for (const Vector3& x : v) longest = std::max(longest, x.norm());
    const int e = std::ilogb(longest);
    for (Vector3& x : v) x = x.unaryExpr([e](double c) { return std::ldexp(c, -e); });

    // The 14 candidate vectors: +-v_i and +-(v_0 + v_i); every other subset sum is one of
    // these (v_i + v_j = -(v_k + v_l), -v_i = v_j + v_k + v_l).
    std::array<Plane, kPlanes> planes;
    {
        const std::array<Vector3, 7> g{v[0], v[1], v[2], v[3], v[0] + v[1], v[0] + v[2], v[0] + v[3]};
        for (int i = 0; i < 7; ++i) {
            const double n = g[i].norm();
            planes[2 * i] = {g[i] / n, 0.5 * n};
            planes[2 * i + 1] = {-g[i] / n, 0.5 * n};
        }
    }

    // Vertices: points common to three planes that lie inside every half-space.
    std::vector<Vector3> points;
    points.reserve(32);
    for (int i = 0; i < kPlanes; ++i) {
        for (int j = i + 1; j < kPlanes; ++j) {
            if (j == i + 1 && i % 2 == 0) continue;  // the planes of G and -G never meet
            const Vector3 nij = planes[i].normal.cross(planes[j].normal);
            for (int k = j + 1; k < kPlanes; ++k) {
                const double det = nij.dot(planes[k].normal);
                if (std::abs(det) < kSingularTriple) continue;
                const Vector3 x = (planes[i].offset * planes[j].normal.cross(planes[k].normal) +
                                   planes[j].offset * planes[k].normal.cross(planes[i].normal) +
                                   planes[k].offset * nij) /
                                  det;
                bool inside = true;
                for (int m = 0; m < kPlanes; m += 2) {  // both planes of the pair +-G at once
                    if (std::abs(planes[m].normal.dot(x)) > planes[m].offset + kPlaneTol) {
                        inside = false;
                        break;
                    }
                }
                if (!inside) continue;
                const bool known = std::any_of(points.begin(), points.end(), [&x](const Vector3& q) {
                    return (q - x).cwiseAbs().maxCoeff() <= kVertexTol;
                });
                if (!known) points.push_back(x);
            }
        }
    }

    // Faces: the vertices on each plane, in counter-clockwise order about its outward normal.
    std::vector<Face> faces;
    std::vector<std::pair<double, int>> around;
    for (const Plane& p : planes) {
        around.clear();
        Vector3 centre = Vector3::Zero();
        for (int q = 0; q < static_cast<int>(points.size()); ++q) {
            if (std::abs(p.normal.dot(points[q]) - p.offset) <= kPlaneTol) {
                around.emplace_back(0.0, q);
                centre += points[q];
            }
        }
        if (around.size() < 3) continue;
        centre /= static_cast<double>(around.size());
        const Vector3 u = (points[around[0].second] - centre).normalized();
        const Vector3 w = p.normal.cross(u);
        for (auto& [angle, q] : around) {
            const Vector3 d = points[q] - centre;
            angle = std::atan2(d.dot(w), d.dot(u));
        }
        std::sort(around.begin(), around.end());
        Vector3 newell = Vector3::Zero();
        for (std::size_t s = 0; s < around.size(); ++s) {
            newell += points[around[s].second].cross(points[around[(s + 1) % around.size()].second]);
        }
        if (0.5 * newell.dot(p.normal) <= kMinFaceArea) continue;
        Face face;
        face.reserve(around.size());
        for (const auto& entry : around) face.push_back(entry.second);
        faces.push_back(std::move(face));
    }
    if (faces.size() < 4) {
        throw std::runtime_error("brillouin_zone: the zone came out with fewer than four faces");
    }

    // Only vertices of some face, renumbered in their order; back to the input's scale.
    std::vector<int> index(points.size(), -1);
    for (const Face& f : faces) {
        for (int q : f) index[q] = 0;
    }
    int used = 0;
    for (int& i : index) {
        if (i == 0) i = used++;
    }
    Zone zone;
    zone.vertices.resize(used, 3);
    for (int q = 0; q < static_cast<int>(points.size()); ++q) {
        if (index[q] < 0) continue;
        for (int c = 0; c < 3; ++c) zone.vertices(index[q], c) = std::ldexp(points[q](c), e);
    }
    for (Face& f : faces) {
        for (int& q : f) q = index[q];
    }
    zone.faces = std::move(faces);
    return zone;
}

}  // namespace zone
