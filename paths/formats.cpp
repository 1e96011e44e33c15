// The texts that DFT codes read for a sampled path: VASP's KPOINTS (line mode, explicit
// lists, lists for hybrid functionals), Quantum ESPRESSO's K_POINTS crystal_b block, and
// the blocks and lines of CASTEP, FHI-aims, ABINIT, Wannier90 and phonopy.
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <utility>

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


// The comment made one line of printable ASCII: line breaks and tabs become spaces, any
// other byte outside ' '..'~' becomes '?'.
std::string ascii_line(const std::string& comment) {
    std::string out;
    for (const char ch : comment) {
        const auto u = static_cast<unsigned char>(ch);
        out += (u < 0x20 || u > 0x7e) ? (u == '\n' || u == '\t' || u == '\r' ? ' ' : '?') : ch;
    }
    return out;
}

// The rows in Cartesian coordinates k inv(cell)^T, without 2 pi.
Points cartesian_rows(const Points& kpts, const Matrix3& a) {
    const Matrix3 inv_t = inverse_transpose(a);
    if (!inv_t.allFinite()) throw std::invalid_argument("the cell is singular");
    Points out(kpts.rows(), 3);
    for (Eigen::Index i = 0; i < kpts.rows(); ++i) {
        for (int j = 0; j < 3; ++j) {
            out(i, j) = kpts(i, 0) * inv_t(0, j) + kpts(i, 1) * inv_t(1, j) + kpts(i, 2) * inv_t(2, j);
        }
    }
    return out;
}

// The label of each row, as spelled by `spell`: the vertex's, "" between vertices.
template <class Spell>
std::vector<std::string> row_labels(const Sampled& s, Spell spell) {
    std::vector<std::string> out(static_cast<std::size_t>(s.kpts.rows()));
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        for (std::size_t v = 0; v < s.vertex_rows[seg].size(); ++v) out[s.vertex_rows[seg][v]] = spell(s.path[seg][v]);
    }
    return out;
}

// A line-mode KPOINTS file of the rows `kpts` (the sampling's, or their Cartesian form).
std::string line_mode(const Sampled& s, const Points& kpts, const std::string& comment, const char* coordinates_word) {
    std::string out = ascii_line(comment) + "\n" + std::to_string(points_per_line(s)) + "\nLine-mode\n" +
                      coordinates_word + "\n";
    bool separate = false;
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        const auto& rows = s.vertex_rows[seg];
        for (std::size_t v = 0; v + 1 < rows.size(); ++v) {
            if (separate) out += "\n";
            out += coordinates(kpts, rows[v]) + " ! " + vertex_label(s, seg, v) + "\n";
            out += coordinates(kpts, rows[v + 1]) + " ! " + vertex_label(s, seg, v + 1) + "\n";
            separate = true;
        }
    }
    return out;
}

// The label of a vertex in Wannier90's input: G for Gamma, as its examples write it, the
// word otherwise.
std::string wannier90_label(const std::string& label) { return label == "Γ" ? "G" : word_label(label); }

// The ABINIT and phonopy texts give each row's coordinates as three numbers separated by
// single spaces.
std::string plain(const Points& kpts, std::size_t row) {
    const auto r = static_cast<Eigen::Index>(row);
    return fixed(kpts(r, 0), coordinate_decimals) + " " + fixed(kpts(r, 1), coordinate_decimals) + " " +
           fixed(kpts(r, 2), coordinate_decimals);
}

// ---- IBZKPT: VASP's list of the irreducible k-points of a run ---------------------------
// Line 1 a comment, line 2 the number of k-points, line 3 the coordinates ("Reciprocal
// lattice"), then one line per k-point: three coordinates and a weight. Whatever follows
// the k-points (the tetrahedra) is not part of the list.
struct IbzRow {
    std::string k[3];
    std::string weight;
};

[[noreturn]] void bad_ibzkpt(std::size_t line, const std::string& what) {
    throw std::invalid_argument("IBZKPT line " + std::to_string(line) + ": " + what);
}

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// A number as Fortran writes it (a leading '+' and a D exponent allowed), finite.
std::optional<double> number(std::string token) {
    if (!token.empty() && token[0] == '+') token.erase(0, 1);
    for (char& ch : token) {
        if (ch == 'D' || ch == 'd') ch = 'E';
    }
    double value = 0.0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
    if (token.empty() || r.ec != std::errc() || r.ptr != token.data() + token.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The largest number of k-points an IBZKPT text may declare: more rows than a band path.
constexpr long long max_ibzkpt_rows = static_cast<long long>(max_rows);

std::vector<IbzRow> ibzkpt_rows(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.size() < 2 || tokens(lines[1]).empty()) bad_ibzkpt(2, "expected the number of k-points, found nothing");
    const std::string count_token = tokens(lines[1])[0];
    long long count = 0;
    const auto r = std::from_chars(count_token.data(), count_token.data() + count_token.size(), count);
    if (r.ec != std::errc() || r.ptr != count_token.data() + count_token.size()) {
        bad_ibzkpt(2, "expected the number of k-points, got '" + ascii_line(lines[1]) + "'");
    }
    if (count <= 0 || count > max_ibzkpt_rows) {
        bad_ibzkpt(2, std::to_string(count) + " k-points is not an explicit list (1 to " +
                          std::to_string(max_ibzkpt_rows) + " k-points)");
    }
    const std::vector<std::string> mode = lines.size() > 2 ? tokens(lines[2]) : std::vector<std::string>{};
    if (mode.empty()) bad_ibzkpt(3, "expected 'Reciprocal lattice', found nothing");
    const char first = mode[0][0];
    if (first == 'C' || first == 'c' || first == 'K' || first == 'k') {
        bad_ibzkpt(3, "the k-points are in Cartesian coordinates; only a list in reciprocal coordinates "
                      "is joined with the path");
    }
    if (first != 'R' && first != 'r') bad_ibzkpt(3, "expected 'Reciprocal lattice', got '" + ascii_line(lines[2]) + "'");
    const auto n = static_cast<std::size_t>(count);
    std::vector<IbzRow> rows;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t line = i + 4;
        if (line > lines.size()) {
            bad_ibzkpt(line, "the text ends after " + std::to_string(i) + " of the " + std::to_string(n) + " k-points");
        }
        const std::vector<std::string> t = tokens(lines[line - 1]);
        bool fits = t.size() >= 4;
        for (std::size_t j = 0; fits && j < 4; ++j) fits = number(t[j]).has_value();
        if (!fits) {
            bad_ibzkpt(line, "expected three coordinates and a weight, got '" + ascii_line(lines[line - 1]) + "'");
        }
        if (*number(t[3]) < 0.0) bad_ibzkpt(line, "the weight " + t[3] + " is negative");
        rows.push_back(IbzRow{{t[0], t[1], t[2]}, t[3]});
    }
    return rows;
}

// A token right-aligned in a column of the given width.
std::string right(const std::string& token, std::size_t width) {
    return token.size() < width ? std::string(width - token.size(), ' ') + token : token;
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

namespace {

// A label's subscript digits as '_' and digits, its prime as "'": X₁′ is X_1'.
std::string plain_marks(const std::string& label) {
    std::string out;
    bool subscript = false;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const auto u = static_cast<unsigned char>(label[i]);
        if (u == 0xe2 && i + 2 < label.size() && static_cast<unsigned char>(label[i + 1]) == 0x82 &&
            static_cast<unsigned char>(label[i + 2]) >= 0x80 && static_cast<unsigned char>(label[i + 2]) <= 0x89) {
            if (!subscript) out += '_';
            subscript = true;
            out += static_cast<char>('0' + (static_cast<unsigned char>(label[i + 2]) - 0x80));
            i += 2;
        } else if (u == 0xe2 && i + 2 < label.size() && static_cast<unsigned char>(label[i + 1]) == 0x80 &&
                   static_cast<unsigned char>(label[i + 2]) == 0xb2) {
            out += '\'';
            i += 2;
        } else {
            out += label[i];
        }
    }
    return out;
}

}  // namespace

std::string ascii_label(const std::string& label) {
    static const struct {
        const char* greek;
        const char* ascii;
    } spellings[] = {{"Γ", "\\Gamma"}, {"Σ", "\\Sigma"}, {"Δ", "\\Delta"}, {"Λ", "\\Lambda"}};
    for (const auto& spelling : spellings) {
        const std::string greek = spelling.greek;
        if (label.compare(0, greek.size(), greek) == 0) return spelling.ascii + plain_marks(label.substr(greek.size()));
    }
    return plain_marks(label);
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

std::string vasp(const Sampled& s, const std::string& comment) { return line_mode(s, s.kpts, comment, "Reciprocal"); }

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

// ---- The other spellings of a label -------------------------------------------------

std::string word_label(const std::string& label) {
    static const struct {
        const char* greek;
        const char* word;
    } spellings[] = {{"Γ", "Gamma"}, {"Σ", "Sigma"}, {"Δ", "Delta"}, {"Λ", "Lambda"}};
    for (const auto& spelling : spellings) {
        const std::string greek = spelling.greek;
        if (label.compare(0, greek.size(), greek) == 0) return spelling.word + plain_marks(label.substr(greek.size()));
    }
    return plain_marks(label);
}

std::string latex_label(const std::string& given) {
    // The letters (or the Greek letter) and the index after them: "Σ1" is Σ with index 1,
    // "X₁" X with index 1; a prime last.
    std::string label = plain_marks(given);
    const bool prime = !label.empty() && label.back() == '\'';
    if (prime) label.pop_back();
    if (label.size() > 1 && label.find('_') != std::string::npos) label.erase(label.find('_'), 1);
    std::size_t digits = label.size();
    while (digits > 0 && label[digits - 1] >= '0' && label[digits - 1] <= '9') --digits;
    const std::string letters = label.substr(0, digits), index = label.substr(digits);
    const std::string ascii = ascii_label(letters);
    std::string out = ascii != letters ? ascii : "\\mathrm{" + letters + "}";
    if (!index.empty()) out += index.size() == 1 ? "_" + index : "_{" + index + "}";
    if (prime) out += "^{\\prime}";
    return "$" + out + "$";
}

// ---- VASP: explicit lists --------------------------------------------------------------

std::string vasp_cartesian(const Sampled& s, const std::string& comment, const Matrix3& cell) {
    return line_mode(s, cartesian_rows(s.kpts, cell), comment, "Cartesian");
}

std::string vasp_explicit(const Sampled& s, const std::string& comment, const Matrix3* cartesian) {
    const Points kpts = cartesian ? cartesian_rows(s.kpts, *cartesian) : s.kpts;
    const std::vector<std::string> labels = row_labels(s, ascii_label);
    std::string out = ascii_line(comment) + "\n" + std::to_string(kpts.rows()) + "\n" +
                      (cartesian ? "Cartesian" : "Reciprocal") + "\n";
    for (Eigen::Index i = 0; i < kpts.rows(); ++i) {
        const auto row = static_cast<std::size_t>(i);
        out += coordinates(kpts, row) + "  1" + (labels[row].empty() ? "" : " " + labels[row]) + "\n";
    }
    return out;
}

std::vector<std::string> vasp_hybrid(const Sampled& s, const std::string& comment, const std::string& ibzkpt,
                                     std::size_t splits) {
    const std::vector<IbzRow> ibz = ibzkpt_rows(ibzkpt);
    const auto total = static_cast<std::size_t>(s.kpts.rows());
    if (splits < 1 || splits > total) {
        throw std::invalid_argument("splits must be between 1 and the number of rows, " + std::to_string(total) +
                                    ", got " + std::to_string(splits));
    }
    std::string ibz_text;
    for (const IbzRow& row : ibz) {
        // the IBZKPT's own digits, each after at least one space
        ibz_text += " " + right(row.k[0], coordinate_decimals + 5) + " " + right(row.k[1], coordinate_decimals + 5) +
                    " " + right(row.k[2], coordinate_decimals + 5) + " " + right(row.weight, 2) + "\n";
    }
    const std::vector<std::string> labels = row_labels(s, ascii_label);
    std::vector<std::string> out;
    for (std::size_t part = 0; part < splits; ++part) {
        // consecutive rows, as even as can be: part p has rows [p total / splits, (p + 1) total / splits)
        const std::size_t first = part * total / splits, last = (part + 1) * total / splits;
        std::string head = ascii_line(comment) + ", after the IBZKPT's " + std::to_string(ibz.size()) + " k-points";
        if (splits > 1) head += ", part " + std::to_string(part + 1) + " of " + std::to_string(splits);
        std::string text = head + "\n" + std::to_string(ibz.size() + last - first) + "\nReciprocal lattice\n" + ibz_text;
        for (std::size_t row = first; row < last; ++row) {
            text += coordinates(s.kpts, row) + "  0" + (labels[row].empty() ? "" : " " + labels[row]) + "\n";
        }
        out.push_back(std::move(text));
    }
    return out;
}

// ---- CASTEP ----------------------------------------------------------------------------

std::string castep_path(const Sampled& s, const std::string& comment) {
    std::string out = "! " + ascii_line(comment) + "\n%block spectral_kpoint_path\n";
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        if (seg > 0) out += "BREAK\n";
        for (std::size_t v = 0; v < s.vertex_rows[seg].size(); ++v) {
            out += coordinates(s.kpts, s.vertex_rows[seg][v]) + " ! " + word_label(s.path[seg][v]) + "\n";
        }
    }
    return out + "%endblock spectral_kpoint_path\n";
}

std::string castep_list(const Sampled& s, const std::string& comment) {
    const std::vector<std::string> labels = row_labels(s, word_label);
    std::string out = "! " + ascii_line(comment) + "\n%block spectral_kpoint_list\n";
    for (std::size_t row = 0; row < labels.size(); ++row) {
        out += coordinates(s.kpts, row) + "  1.0" + (labels[row].empty() ? "" : " ! " + labels[row]) + "\n";
    }
    return out + "%endblock spectral_kpoint_list\n";
}

// ---- FHI-aims --------------------------------------------------------------------------

std::string aims(const Sampled& s, const std::string& comment) {
    std::string out = "# " + ascii_line(comment) + "\n";
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        const auto& rows = s.vertex_rows[seg];
        for (std::size_t v = 0; v + 1 < rows.size(); ++v) {
            out += "output band " + coordinates(s.kpts, rows[v]) + "  " + coordinates(s.kpts, rows[v + 1]) + "  " +
                   std::to_string(rows[v + 1] - rows[v] + 1) + "  " + word_label(s.path[seg][v]) + " " +
                   word_label(s.path[seg][v + 1]) + "\n";
        }
    }
    return out;
}

// ---- ABINIT ----------------------------------------------------------------------------

std::string abinit(const Sampled& s, const std::string& comment) {
    std::string out = "# " + ascii_line(comment) + "\n# one dataset per segment of the path\nndtset " +
                      std::to_string(s.vertex_rows.size()) + "\n";
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        const auto& rows = s.vertex_rows[seg];
        const std::string n = std::to_string(seg + 1);
        out += "\nkptopt" + n + " -" + std::to_string(rows.size() - 1) + "\nkptbounds" + n + "\n";
        for (std::size_t v = 0; v < rows.size(); ++v) {
            out += "  " + plain(s.kpts, rows[v]) + "  # " + word_label(s.path[seg][v]) + "\n";
        }
        out += "ndivk" + n;
        for (std::size_t v = 0; v + 1 < rows.size(); ++v) out += " " + std::to_string(rows[v + 1] - rows[v]);
        out += "\n";
    }
    return out;
}

// ---- Wannier90 -------------------------------------------------------------------------

std::string wannier90(const Sampled& s, const std::string& comment) {
    std::string out = "! " + ascii_line(comment) + "\nbegin kpoint_path\n";
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        const auto& rows = s.vertex_rows[seg];
        for (std::size_t v = 0; v + 1 < rows.size(); ++v) {
            out += wannier90_label(s.path[seg][v]) + " " + coordinates(s.kpts, rows[v]) + "   " +
                   wannier90_label(s.path[seg][v + 1]) + " " + coordinates(s.kpts, rows[v + 1]) + "\n";
        }
    }
    return out + "end kpoint_path\n";
}

// ---- phonopy ---------------------------------------------------------------------------

namespace {

// The cofactor matrix of an integer matrix: t^-T == cofactor(t) / det(t), exactly.
IntMatrix3 cofactor(const IntMatrix3& t) {
    IntMatrix3 c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c(i, j) = t(i1, j1) * t(i2, j2) - t(i1, j2) * t(i2, j1);
        }
    }
    return c;
}

// n / d in lowest terms as phonopy reads a fraction ("1/2", "-1/3", "0", "2"); d > 0.
std::string fraction(std::int64_t n, std::int64_t d) {
    std::int64_t a = n < 0 ? -n : n, b = d;
    while (b != 0) {
        const std::int64_t r = a % b;
        a = b;
        b = r;
    }
    if (n == 0) return "0";
    return std::to_string(n / a) + (d / a == 1 ? "" : "/" + std::to_string(d / a));
}

}  // namespace

std::string phonopy(const Sampled& s, const std::string& comment, const IntMatrix3& transformation) {
    const IntMatrix3 c = cofactor(transformation);
    const std::int64_t det = transformation.row(0).dot(c.row(0));
    const bool primitive = det == 1 || det == -1;
    std::string band, labels;
    for (std::size_t seg = 0; seg < s.vertex_rows.size(); ++seg) {
        if (seg > 0) band += ",";
        for (std::size_t v = 0; v < s.vertex_rows[seg].size(); ++v) {
            const std::size_t row = s.vertex_rows[seg][v];
            if (primitive) {
                band += "  " + plain(s.kpts, row);
            } else {  // k @ cofactor / det: the products and sums are exact, one rounding
                Points k(1, 3);
                for (int j = 0; j < 3; ++j) {
                    double sum = 0.0;
                    for (int i = 0; i < 3; ++i) sum += s.kpts(static_cast<Eigen::Index>(row), i) * static_cast<double>(c(i, j));
                    k(0, j) = sum / static_cast<double>(det);
                }
                band += "  " + plain(k, 0);
            }
            labels += " " + latex_label(s.path[seg][v]);
        }
    }
    std::string head = "# " + ascii_line(comment) + "\n";
    if (primitive) {
        head += "# coordinates in the reciprocal basis of the cell itself\nPRIMITIVE_AXES = 1 0 0  0 1 0  0 0 1\n";
    } else {
        const std::int64_t sign = det < 0 ? -1 : 1;
        head += "# the cell holds " + std::to_string(sign * det) +
                " primitive cells: coordinates in the reciprocal basis of the primitive cell of PRIMITIVE_AXES\n"
                "PRIMITIVE_AXES =";
        for (int i = 0; i < 3; ++i) {
            head += i == 0 ? "" : " ";
            for (int j = 0; j < 3; ++j) head += " " + fraction(sign * c(i, j), sign * det);
        }
        head += "\n";
    }
    return head + "BAND =" + band + "\nBAND_LABELS =" + labels + "\nBAND_POINTS = " + std::to_string(points_per_line(s)) +
           "\n";
}

}  // namespace paths
