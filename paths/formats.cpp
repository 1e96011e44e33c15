// The texts that DFT codes read for a sampled path: VASP's line-mode KPOINTS and Quantum
// ESPRESSO's K_POINTS crystal_b block.
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "paths.h"

namespace paths {
namespace {

// Digits after the decimal point of every coordinate: 1e-12 of a reciprocal basis vector.
constexpr int coordinate_decimals = 12;

// A coordinate, right-aligned in a column wide enough for |k| < 1000.
std::string column(double value) {
    std::string text = fixed(value, coordinate_decimals);
    constexpr std::size_t width = coordinate_decimals + 6;
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string coordinates(const Points& kpts, std::size_t row) {
    const auto r = static_cast<Eigen::Index>(row);
    return column(kpts(r, 0)) + column(kpts(r, 1)) + column(kpts(r, 2));
}

// The label of vertex v of segment s, as the text formats spell it.
std::string vertex_label(const Sampled& s, std::size_t segment, std::size_t v) {
    return ascii_label(s.path[segment][v]);
}

}  // namespace

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) throw std::invalid_argument("a coordinate is not finite");
    char buffer[400];  // |value| < 2^1024 has at most 309 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) throw std::invalid_argument("a coordinate does not fit in fixed-point text");
    std::string text(buffer, result.ptr);
    // A value that rounds to zero is written without its sign.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

std::string ascii_label(const std::string& label) {
    static const struct {
        const char* greek;
        const char* ascii;
    } spellings[] = {{"Γ", "\\Gamma"}, {"Σ", "\\Sigma"}};
    for (const auto& spelling : spellings) {
        const std::string greek = spelling.greek;
        if (label.compare(0, greek.size(), greek) == 0) return spelling.ascii + label.substr(greek.size());
    }
    return label;
}

std::size_t points_per_line(const Sampled& s) {
    std::size_t most = 2;
    for (const auto& rows : s.vertex_rows) {
        for (std::size_t v = 0; v + 1 < rows.size(); ++v) {
            const std::size_t n = rows[v + 1] - rows[v] + 1;
            if (n > most) most = n;
        }
    }
    return most;
}

std::string vasp(const Sampled& s, const std::string& comment) {
    std::string first;
    for (const char ch : comment) {
        const auto u = static_cast<unsigned char>(ch);
        first += (u < 0x20 || u > 0x7e) ? (u == '\n' || u == '\t' || u == '\r' ? ' ' : '?') : ch;
    }
    std::string out = first + "\n" + std::to_string(points_per_line(s)) + "\nLine-mode\nReciprocal\n";
    bool separate = false;
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        const auto& rows = s.vertex_rows[seg];
        for (std::size_t v = 0; v + 1 < rows.size(); ++v) {
            if (separate) out += "\n";
            out += coordinates(s.kpts, rows[v]) + " ! " + vertex_label(s, seg, v) + "\n";
            out += coordinates(s.kpts, rows[v + 1]) + " ! " + vertex_label(s, seg, v + 1) + "\n";
            separate = true;
        }
    }
    return out;
}

std::string qe(const Sampled& s) {
    std::string body;
    std::size_t count = 0;
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        const auto& rows = s.vertex_rows[seg];
        for (std::size_t v = 0; v < rows.size(); ++v) {
            const std::size_t weight = v + 1 < rows.size() ? rows[v + 1] - rows[v] : 1;
            body += coordinates(s.kpts, rows[v]) + " " + std::to_string(weight) + " ! " +
                    vertex_label(s, seg, v) + "\n";
            ++count;
        }
    }
    return "K_POINTS crystal_b\n" + std::to_string(count) + "\n" + body;
}

}  // namespace paths
