// Sampling of a band path in the caller's cell.
#include "paths.h"
#include "vector_unit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Lines of many rows are filled with AVX2 where the processor has it, chosen at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORZI_PATHS_AVX2 1
#include <immintrin.h>
#else
#define VORZI_PATHS_AVX2 0
#endif

namespace paths {

Matrix3 inverse_transpose(const Matrix3& a) {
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
    Matrix3 out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out(i, j) = cof(i, j) / det;
    }
    return out;
}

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

// The reciprocal basis with 2 pi, rows b1, b2, b3: 2 pi inv(cell)^T.
Matrix3 reciprocal(const Matrix3& a) {
    const Matrix3 inv_t = inverse_transpose(a);
    Matrix3 b;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) b(i, j) = two_pi * inv_t(i, j);
    }
    return b;
}

double determinant(const Matrix3& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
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
    // t + 1/2 is finite and not negative: the conversion's truncation is its floor
    return static_cast<std::size_t>(t + 0.5);
}

}  // namespace

std::size_t vertex_count(const Segments& path) {
    std::size_t n = 0;
    for (const auto& segment : path) n += segment.size();
    return n;
}

Route route(const Segments& path, const std::vector<std::string>& labels) {
    Route out(path.size());
    for (std::size_t s = 0; s < path.size(); ++s) {
        if (path[s].size() < 2) throw std::invalid_argument("a segment of the path has fewer than two labels");
        out[s].reserve(path[s].size());
        for (const std::string& label : path[s]) {
            std::size_t found = labels.size();
            for (std::size_t i = 0; i < labels.size() && found == labels.size(); ++i) {
                if (labels[i] == label) found = i;
            }
            if (found == labels.size()) throw std::invalid_argument("path label without a point: " + label);
            out[s].push_back(found);
        }
    }
    return out;
}

Sampled sample(const Points& points, const std::vector<std::string>& labels, const Matrix3& cell,
               const Segments& path, const Count& count) {
    return sample(points, labels, cell, route(path, labels), count, true);
}

namespace {

// A short list on the stack, on the heap beyond `inline_size` entries: the working lists
// of a sampling, so that it allocates only its result.
template <class T, std::size_t inline_size>
class Scratch {
public:
    explicit Scratch(std::size_t n) : data_(n <= inline_size ? fixed_ : (heap_.resize(n), heap_.data())) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    T fixed_[inline_size];
    std::vector<T> heap_;
    T* data_;
};

// The interior rows of one line, from P at x = at to P + D at x = at + length.
struct Line {
    double p[3];
    double d[3];
    double at;
    double length;
};

// Row j of m (1-based) is P + t D with t = j / (m + 1), its x at + t length: one division,
// then a product and a sum per entry, in this order, whatever the instructions.
void fill_line_portable(const Line& l, std::size_t m, double* k, double* x) {
    const double steps = static_cast<double>(m + 1);
    // the t of the line first (where x will be), then the points; m < max_rows < 2^31: j is
    // an int, so that the loop converts and divides in vectors
    const int mm = static_cast<int>(m);
    for (int j = 1; j <= mm; ++j) x[j - 1] = static_cast<double>(j) / steps;
    for (std::size_t j = 0; j < m; ++j, k += 3) {
        const double tj = x[j];
        k[0] = l.p[0] + tj * l.d[0];
        k[1] = l.p[1] + tj * l.d[1];
        k[2] = l.p[2] + tj * l.d[2];
        x[j] = l.at + tj * l.length;
    }
}

#if VORZI_PATHS_AVX2
// The same arithmetic four rows at a time in 256-bit vectors: four divisions in one, and
// the twelve entries of four rows written as three vectors. Each lane does what the
// portable loop does for its entry (IEEE division, product, sum; no fused operation).
__attribute__((target("avx2"))) void fill_line_avx2(const Line& l, std::size_t m, double* k, double* x) {
    const double steps = static_cast<double>(m + 1);
    const __m256d s = _mm256_set1_pd(steps);
    // the entries of four rows in memory order: p0 p1 p2 p0 | p1 p2 p0 p1 | p2 p0 p1 p2
    const __m256d pa = _mm256_setr_pd(l.p[0], l.p[1], l.p[2], l.p[0]);
    const __m256d pb = _mm256_setr_pd(l.p[1], l.p[2], l.p[0], l.p[1]);
    const __m256d pc = _mm256_setr_pd(l.p[2], l.p[0], l.p[1], l.p[2]);
    const __m256d da = _mm256_setr_pd(l.d[0], l.d[1], l.d[2], l.d[0]);
    const __m256d db = _mm256_setr_pd(l.d[1], l.d[2], l.d[0], l.d[1]);
    const __m256d dc = _mm256_setr_pd(l.d[2], l.d[0], l.d[1], l.d[2]);
    const __m256d at = _mm256_set1_pd(l.at), length = _mm256_set1_pd(l.length);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d j = _mm256_setr_pd(1.0, 2.0, 3.0, 4.0);  // exact: j < 2^31
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4, k += 12) {
        const __m256d t = _mm256_div_pd(j, s);
        j = _mm256_add_pd(j, four);
        const __m256d ta = _mm256_permute4x64_pd(t, 0x40);  // t0 t0 t0 t1
        const __m256d tb = _mm256_permute4x64_pd(t, 0xa5);  // t1 t1 t2 t2
        const __m256d tc = _mm256_permute4x64_pd(t, 0xfe);  // t2 t3 t3 t3
        _mm256_storeu_pd(k, _mm256_add_pd(pa, _mm256_mul_pd(ta, da)));
        _mm256_storeu_pd(k + 4, _mm256_add_pd(pb, _mm256_mul_pd(tb, db)));
        _mm256_storeu_pd(k + 8, _mm256_add_pd(pc, _mm256_mul_pd(tc, dc)));
        _mm256_storeu_pd(x + i, _mm256_add_pd(at, _mm256_mul_pd(t, length)));
    }
    for (; i < m; ++i, k += 3) {
        const double tj = static_cast<double>(static_cast<int>(i) + 1) / steps;
        k[0] = l.p[0] + tj * l.d[0];
        k[1] = l.p[1] + tj * l.d[1];
        k[2] = l.p[2] + tj * l.d[2];
        x[i] = l.at + tj * l.length;
    }
}

using vector_unit::has_avx2;
#endif

void fill_line(const Line& l, std::size_t m, double* k, double* x) {
#if VORZI_PATHS_AVX2
    if (has_avx2()) {
        fill_line_avx2(l, m, k, x);
        return;
    }
#endif
    fill_line_portable(l, m, k, x);
}

}  // namespace

Sampled sample(const Points& points, const std::vector<std::string>& labels, const Matrix3& cell,
               const Route& path, const Count& count, bool labelled) {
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
    // Lines at most this long join one place.
    const double shortest = coincident * std::cbrt(std::fabs(determinant(b)));

    // The vertices that are kept, each with whether it starts a segment, and the length of
    // the line to it from the last kept vertex (0 at the start of a segment).
    struct Kept {
        std::size_t point;
        double length;
        bool starts;
    };
    std::size_t given = 0;
    for (const auto& segment : path) {
        if (segment.size() < 2) throw std::invalid_argument("a segment of the path has fewer than two labels");
        given += segment.size();
    }
    Scratch<Kept, 64> kept(given);
    std::size_t vertices = 0, segments = 0, lines = 0;
    std::size_t start = 0;  // the first kept vertex of the segment at hand
    double total = 0.0;
    auto distance = [&](std::size_t p, std::size_t q) {
        const auto pi = static_cast<Eigen::Index>(p), qi = static_cast<Eigen::Index>(q);
        double d[3];
        for (int j = 0; j < 3; ++j) d[j] = points(qi, j) - points(pi, j);
        return cartesian_length(d, b);
    };
    for (const auto& segment : path) {
        for (std::size_t v = 0; v < segment.size(); ++v) {
            const std::size_t found = segment[v];
            if (found >= labels.size()) throw std::invalid_argument("path label without a point");
            if (v == 0) {
                // A jump from a place to itself is no jump: the segment continues the last.
                if (vertices == 0 || !(distance(kept[vertices - 1].point, found) <= shortest)) {
                    start = vertices;
                    kept[vertices++] = {found, 0.0, true};
                    ++segments;
                }
                continue;
            }
            const double length = distance(kept[vertices - 1].point, found);
            if (length <= shortest) continue;  // a line from a place to itself
            kept[vertices++] = {found, length, false};
            ++lines;
            total += length;
        }
        if (vertices - start < 2) {  // the whole segment is one place
            vertices = start;
            --segments;
            while (start > 0) {  // back to the start of the segment before it
                --start;
                if (kept[start].starts) break;
            }
        }
    }
    if (segments == 0) throw std::invalid_argument("the path has no line of nonzero length");
    if (!std::isfinite(total)) throw std::invalid_argument("the path length is not finite");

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

    Sampled out;
    out.length = total;
    out.kpts.resize(static_cast<Eigen::Index>(rows), 3);
    out.x.resize(rows);
    out.vertices.resize(vertices);
    double* k = out.kpts.data();
    double* x = out.x.data();

    // The interior points go to the lines in proportion to their lengths: line i ends at
    // round(M C_i / L) interior points so far, C_i the length up to its end (the line's
    // index when the path has no length), so the total is exactly M.
    const std::size_t interior = rows - vertices;
    const bool flat = !(total > 0.0);
    const double whole = flat ? static_cast<double>(lines) : total;
    double covered = 0.0;
    std::size_t before = 0;  // interior points given to the lines so far
    std::size_t line = 0;
    std::size_t row = 0;
    double at = 0.0;
    for (std::size_t v = 0; v < vertices; ++v) {
        if (!kept[v].starts) {
            // The interior points of the line from the last vertex to this one.
            covered += flat ? 1.0 : kept[v].length;
            std::size_t upto = line + 1 == lines ? interior
                                                 : rounded_count(static_cast<double>(interior) * covered / whole,
                                                                 "the allocation");
            if (upto > interior) upto = interior;
            if (upto < before) upto = before;
            const std::size_t m = upto - before;
            before = upto;
            ++line;
            // Each point is P + t (Q - P) with t = j / (m + 1), and its x is at + t L:
            // the t of the line first (where x will be), then the points.
            const auto p = static_cast<Eigen::Index>(kept[v - 1].point), q = static_cast<Eigen::Index>(kept[v].point);
            const double p0 = points(p, 0), p1 = points(p, 1), p2 = points(p, 2);
            const double d0 = points(q, 0) - p0, d1 = points(q, 1) - p1, d2 = points(q, 2) - p2;
            const double length = kept[v].length;
            const Line l{{p0, p1, p2}, {d0, d1, d2}, at, length};
            fill_line(l, m, k + 3 * row, x + row);
            row += m;
            at += length;
        }
        const auto p = static_cast<Eigen::Index>(kept[v].point);
        for (int c = 0; c < 3; ++c) k[3 * row + static_cast<std::size_t>(c)] = points(p, c);
        x[row] = at;
        out.vertices[v] = {kept[v].point, row, kept[v].starts};
        ++row;
    }
    if (labelled) label(out, labels);
    return out;
}

void label(Sampled& s, const std::vector<std::string>& labels) {
    if (s.labelled) return;
    std::size_t segments = 0;
    for (const Sampled::Vertex& v : s.vertices) segments += v.starts ? 1 : 0;
    s.path.assign(segments, {});
    s.vertex_rows.assign(segments, {});
    s.ticks.clear();
    s.tick_labels.clear();
    s.ticks.reserve(s.vertices.size() - segments + 1);
    s.tick_labels.reserve(s.vertices.size() - segments + 1);
    std::size_t seg = 0;
    for (std::size_t v = 0; v < s.vertices.size(); ++v) {
        const Sampled::Vertex& vertex = s.vertices[v];
        if (vertex.starts && v > 0) ++seg;
        const std::string& name = labels[vertex.point];
        s.path[seg].push_back(name);
        s.vertex_rows[seg].push_back(vertex.row);
        if (seg > 0 && vertex.starts) {
            s.tick_labels.back() += "|" + name;
        } else {
            s.ticks.push_back(s.x[vertex.row]);
            s.tick_labels.push_back(name);
        }
    }
    s.labelled = true;
}

namespace {

// A spelling with ASCII subscripts and primes in Unicode: a Greek letter's name (GAMMA,
// Gamma, \Gamma and so for Σ, Δ, Λ), '_' and digits as subscript digits, "'" as ′.
std::string unicode_label(const std::string& spelling) {
    std::string rest = spelling, out;
    static const struct {
        const char* name;
        const char* greek;
    } greek[] = {{"GAMMA", "Γ"}, {"Gamma", "Γ"}, {"\\Gamma", "Γ"}, {"SIGMA", "Σ"}, {"Sigma", "Σ"}, {"\\Sigma", "Σ"},
                 {"DELTA", "Δ"}, {"Delta", "Δ"}, {"\\Delta", "Δ"}, {"LAMBDA", "Λ"}, {"Lambda", "Λ"}, {"\\Lambda", "Λ"}};
    for (const auto& g : greek) {
        const std::string name = g.name;
        if (rest.compare(0, name.size(), name) == 0 && (rest.size() == name.size() || rest[name.size()] == '_' ||
                                                         rest[name.size()] == '\'')) {
            out = g.greek;
            rest = rest.substr(name.size());
            break;
        }
    }
    std::size_t i = 0;
    while (out.empty() && i < rest.size() && rest[i] != '_' && rest[i] != '\'') out += rest[i++];
    if (i < rest.size() && rest[i] == '_') {
        ++i;
        if (i == rest.size() || rest[i] < '0' || rest[i] > '9') return spelling;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
            out += "\xe2\x82";
            out += static_cast<char>(0x80 + (rest[i++] - '0'));
        }
    }
    if (i < rest.size() && rest[i] == '\'' && i + 1 == rest.size()) {
        out += "′";
        ++i;
    }
    return i == rest.size() ? out : spelling;
}

std::string listed(const std::vector<std::string>& labels) {
    std::string out;
    for (const std::string& label : labels) out += (out.empty() ? "" : ", ") + label;
    return out;
}

std::string trimmed(const std::string& text, std::size_t begin, std::size_t end) {
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::string canonical_label(const std::string& spelling, const std::vector<std::string>& labels) {
    auto known = [&](const std::string& label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    if (known(spelling)) return spelling;
    // The ASCII names of the Greek labels; an index (Σ1) follows the name.
    static const struct {
        const char* name;
        const char* greek;
        bool indexed;
    } names[] = {{"G", "Γ", false},     {"Gamma", "Γ", false}, {"GAMMA", "Γ", false}, {"\\Gamma", "Γ", false},
                 {"Sigma", "Σ", true}, {"SIGMA", "Σ", true},  {"\\Sigma", "Σ", true}};
    for (const auto& n : names) {
        const std::string name = n.name;
        if (spelling.compare(0, name.size(), name) != 0) continue;
        const std::string index = spelling.substr(name.size());
        if (!index.empty() && (!n.indexed || index.find_first_not_of("0123456789") != std::string::npos)) continue;
        const std::string label = n.greek + index;
        if (known(label)) return label;
    }
    // The ASCII spellings of subscripts and primes: X_1 for X₁, SIGMA_0 for Σ₀, X' for X′.
    if (const std::string label = unicode_label(spelling); label != spelling && known(label)) return label;
    throw std::invalid_argument("'" + spelling + "' is not a label of the variant; its labels are " + listed(labels));
}

Segments parse_path(const std::string& text, const std::vector<std::string>& labels) {
    Segments out;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(text.find_first_of("|,", begin), text.size());
        out.emplace_back();
        std::size_t from = begin;
        while (true) {
            const std::size_t to = std::min(text.find('-', from), end);
            const std::string label = trimmed(text, from, to);
            if (label.empty()) throw std::invalid_argument("the path '" + text + "' has an empty label");
            out.back().push_back(canonical_label(label, labels));
            if (to == end) break;
            from = to + 1;
        }
        if (out.back().size() < 2) {
            throw std::invalid_argument("the path '" + text + "' has a segment of fewer than two labels");
        }
        if (end == text.size()) break;
        begin = end + 1;
    }
    return out;
}

}  // namespace paths
