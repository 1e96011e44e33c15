// The first Brillouin zone of a lattice: the Wigner-Seitz cell of its reciprocal lattice,
// as a convex polyhedron (vertices and faces).
#pragma once

#include <vector>

#include <Eigen/Core>

#if defined(__FAST_MATH__)
#error "zone must not be built with -ffast-math: its tolerances assume IEEE arithmetic"
#endif

namespace zone {

using Matrix3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;                  // rows are vectors
using Vertices = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;    // one vertex per row
using Face = std::vector<int>;                                                  // vertex indices

struct Zone {
    Vertices vertices;        // Cartesian, in the units of 2 pi inv(primitive)^T
    std::vector<Face> faces;  // each counter-clockwise seen from outside
};

// The first Brillouin zone of the lattice whose basis vectors are the rows of primitive
// (any basis of it, in any orientation): the points K at least as close to 0 as to any
// other reciprocal lattice point G, the reciprocal lattice being spanned by the rows of
// 2 pi inv(primitive)^T. Throws std::invalid_argument for a non-finite or degenerate
// basis.
Zone brillouin_zone(const Matrix3& primitive);

}  // namespace zone
