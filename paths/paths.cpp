// Sampling of a band path in the caller's cell.
#include "paths.h"

#include <cmath>
#include <stdexcept>

namespace paths {
namespace {

constexpr double two_pi = 6.283185307179586;  // the double nearest to 2 pi

bool finite(const Points& p) {
    for (Eigen::Index i = 0; i < p.rows(); ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!std::isfinite(p(i, j))) return false;
        }
    }
    return true;
}

// The reciprocal basis with 2 pi, rows b1, b2, b3: 2 pi inv(cell)^T, by cofactors in the
// order written.
Matrix3 reciprocal(const Matrix3& a) {
    Matrix3 cof;
    cof(0, 0) = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    cof(0, 1) = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
    cof(0, 2) = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    cof(1, 0) = a(2, 1) * a(0, 2) - a(2, 2) * a(0, 1);
    cof(1, 1) = a(2, 2) * a(0, 0) - a(2, 0) * a(0, 2);
    cof(1, 2) = a(2, 0) * a(0, 1) - a(2, 1) * a(0, 0);
    cof(2, 0) = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    cof(2, 1) = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2);
    cof(2, 2) = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    const double det = a(0, 0) * cof(0, 0) + a(0, 1) * cof(0, 1) + a(0, 2) * cof(0, 2);
    // Row i of cof is a_j x a_k, so cof / det is inv(cell)^T.
    Matrix3 b;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) b(i, j) = two_pi * (cof(i, j) / det);
    }
    return b;
}

// The Cartesian length of the step d (fractions of the reciprocal basis) under the basis b.
double cartesian_length(const double d[3], const Matrix3& b) {
    double sum = 0.0;
    for (int j = 0; j < 3; ++j) {
        const double k = d[0] * b(0, j) + d[1] * b(1, j) + d[2] * b(2, j);
        sum += k * k;
    }
    return std::sqrt(sum);
}

// floor(t + 1/2) for 0 <= t < max_rows, checked before the conversion.
std::size_t rounded_count(double t, const char* what) {
    if (!(t >= 0.0) || !(t < static_cast<double>(max_rows))) {
        throw std::invalid_argument(std::string(what) + " gives more than " +
                                    std::to_string(max_rows) + " rows");
    }
    return static_cast<std::size_t>(std::floor(t + 0.5));
}

}  // namespace

std::size_t vertex_count(const Segments& path) {
    std::size_t n = 0;
    for (const auto& segment : path) n += segment.size();
    return n;
}

Sampled sample(const Points& points, const std::vector<std::string>& labels, const Matrix3& cell,
               const Segments& path, const Count& count) {
    if (static_cast<std::size_t>(points.rows()) != labels.size()) {
        throw std::invalid_argument("points and labels differ in number");
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!std::isfinite(cell(i, j))) throw std::invalid_argument("the cell has non-finite entries");
        }
    }
    if (!finite(points)) throw std::invalid_argument("the points have non-finite entries");
    if (path.empty()) throw std::invalid_argument("the path has no segment");
    const Matrix3 b = reciprocal(cell);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!std::isfinite(b(i, j))) throw std::invalid_argument("the cell is singular");
        }
    }

    // The point index of every vertex, and the length of every line.
    std::vector<std::vector<Eigen::Index>> index(path.size());
    std::vector<double> lengths;
    double total = 0.0;
    for (std::size_t s = 0; s < path.size(); ++s) {
        if (path[s].size() < 2) throw std::invalid_argument("a segment of the path has fewer than two labels");
        for (const std::string& label : path[s]) {
            Eigen::Index found = -1;
            for (std::size_t i = 0; i < labels.size() && found < 0; ++i) {
                if (labels[i] == label) found = static_cast<Eigen::Index>(i);
            }
            if (found < 0) throw std::invalid_argument("path label without a point: " + label);
            index[s].push_back(found);
        }
        for (std::size_t v = 0; v + 1 < index[s].size(); ++v) {
            double d[3];
            for (int j = 0; j < 3; ++j) d[j] = points(index[s][v + 1], j) - points(index[s][v], j);
            const double length = cartesian_length(d, b);
            lengths.push_back(length);
            total += length;
        }
    }
    if (!std::isfinite(total)) throw std::invalid_argument("the path length is not finite");

    const std::size_t vertices = vertex_count(path);
    std::size_t rows = 0;
    if (count.npoints) {
        rows = *count.npoints;
        if (rows < vertices) {
            throw std::invalid_argument("npoints is " + std::to_string(rows) + ", below the " +
                                        std::to_string(vertices) + " vertices of the path");
        }
        if (rows > max_rows) {
            throw std::invalid_argument("npoints is above the limit of " + std::to_string(max_rows) + " rows");
        }
    } else {
        const double density = count.density ? *count.density : 0.0;
        if (!std::isfinite(density) || !(density > 0.0)) {
            throw std::invalid_argument("density must be finite and positive");
        }
        const std::size_t wanted = rounded_count(density * total, "density times path length");
        rows = wanted > vertices ? wanted : vertices;
    }

    // The interior points go to the lines in proportion to their lengths: line i ends at
    // round(M C_i / L) interior points so far, C_i the length up to its end (the line's
    // index when the path has no length), so the total is exactly M.
    const std::size_t interior = rows - vertices;
    const std::size_t lines = lengths.size();
    std::vector<std::size_t> share(lines, 0);
    {
        const bool flat = !(total > 0.0);
        const double whole = flat ? static_cast<double>(lines) : total;
        double covered = 0.0;
        std::size_t before = 0;
        for (std::size_t i = 0; i < lines; ++i) {
            covered += flat ? 1.0 : lengths[i];
            std::size_t upto = i + 1 == lines ? interior
                                              : rounded_count(static_cast<double>(interior) * covered / whole,
                                                              "the allocation");
            if (upto > interior) upto = interior;
            if (upto < before) upto = before;
            share[i] = upto - before;
            before = upto;
        }
    }

    Sampled out;
    out.path = path;
    out.length = total;
    out.kpts.resize(static_cast<Eigen::Index>(rows), 3);
    out.x.reserve(rows);
    out.vertex_rows.resize(path.size());
    Eigen::Index row = 0;
    double at = 0.0;
    std::size_t line = 0;
    auto put_vertex = [&](std::size_t s, std::size_t v) {
        for (int j = 0; j < 3; ++j) out.kpts(row, j) = points(index[s][v], j);
        out.x.push_back(at);
        out.vertex_rows[s].push_back(static_cast<std::size_t>(row));
        const std::string& label = path[s][v];
        if (s > 0 && v == 0) {
            out.tick_labels.back() += "|" + label;
        } else {
            out.ticks.push_back(at);
            out.tick_labels.push_back(label);
        }
        ++row;
    };
    for (std::size_t s = 0; s < path.size(); ++s) {
        put_vertex(s, 0);
        for (std::size_t v = 0; v + 1 < index[s].size(); ++v, ++line) {
            const Eigen::Index p = index[s][v], q = index[s][v + 1];
            const std::size_t m = share[line];
            const double steps = static_cast<double>(m + 1);
            for (std::size_t j = 1; j <= m; ++j) {
                const double t = static_cast<double>(j) / steps;
                for (int k = 0; k < 3; ++k) {
                    out.kpts(row, k) = points(p, k) + t * (points(q, k) - points(p, k));
                }
                out.x.push_back(at + t * lengths[line]);
                ++row;
            }
            at += lengths[line];
            put_vertex(s, v + 1);
        }
    }
    return out;
}

}  // namespace paths
