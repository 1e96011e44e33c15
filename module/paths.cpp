// path, bandpath and the BandPath type.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/LU>

#include "../kpoints/kpoints.h"
#include "../lattice/lattice.h"
#include "../paths/paths.h"
#include "../plane/plane.h"
#include "../conventions/conventions.h"
#include "bindings.h"
#include "classification.h"
#include "layers.h"

namespace vorzi {
namespace {

namespace py = pybind11;

// The sampling's density when neither density nor npoints is given: 20 rows per unit of
// inverse length (2 pi included), about 150 rows on silicon's FCC path.
constexpr double default_density = 20.0;

// A sampled path with what it was sampled from. Immutable once built; every one comes
// from bandpath() or from a checked state (from_state), so its fields always agree.
struct BandPath {
    int code = -1;
    std::string variant;
    std::optional<int> spacegroup;
    std::optional<int> layergroup;     // a two-dimensional classification's, with atoms
    paths::Matrix3 cell;
    // The variant's labels in table order (shared, not owned), then those of the caller's
    // own points where there are (owned).
    std::shared_ptr<const std::vector<std::string>> labels;
    paths::Points points;              // their points in the reciprocal basis of cell
    // The classification's: cell == transformation @ primitive (phonopy's PRIMITIVE_AXES).
    paths::IntMatrix3 transformation = paths::IntMatrix3::Identity();
    std::optional<double> density;     // as asked for; none when npoints was given
    // The sampling; its labelled fields (path, vertex_rows, ticks, tick_labels) are made
    // on first use, through sampled().
    mutable paths::Sampled sampling;

    const paths::Sampled& sampled() const {
        paths::label(sampling, *labels);
        return sampling;
    }
};

std::vector<std::vector<std::string>> path_strings(float p0) {
    std::vector<std::vector<std::string>> out;
    if (plane_path(p0, out)) return out;  // the plane lattices, codes 100-104
    for (const auto& segment : kpoints::path(p0)) out.emplace_back(segment.begin(), segment.end());
    return out;
}

constexpr int variant_codes = 25;

// The published path of a variant code 0-24 (made once) or of a plane lattice 100-104.
const paths::Segments& published_path(int code) {
    static const std::array<paths::Segments, variant_codes> table = [] {
        std::array<paths::Segments, variant_codes> t;
        for (int c = 0; c < variant_codes; ++c) t[static_cast<std::size_t>(c)] = path_strings(static_cast<float>(c));
        return t;
    }();
    if (const plane::Table* p = plane::table(code)) return p->path;
    if (code < 0 || code >= variant_codes) throw py::value_error("the classification has no variant");
    return table[static_cast<std::size_t>(code)];
}

// The name and labels of a code, a variant 0-24 or a plane lattice 100-104 (labels made
// once and shared by every BandPath of the code); false for another code.
bool variant_of(int code, std::string& name, const std::vector<std::string>*& labels) {
    static const std::array<std::vector<std::string>, variant_codes> table = [] {
        std::array<std::vector<std::string>, variant_codes> t;
        for (int c = 0; c < variant_codes; ++c) {
            for (const char* label : kpoints::labels(static_cast<float>(c))) t[static_cast<std::size_t>(c)].emplace_back(label);
        }
        return t;
    }();
    if (const plane::Table* p = plane::table(code)) {
        name = p->name;
        labels = &p->labels;
        return true;
    }
    if (code >= 200) {  // the other conventions' types, their labels unprimed, made once per code
        static std::mutex lock;
        static std::map<int, std::pair<std::string, std::vector<std::string>>> known;
        const std::lock_guard<std::mutex> hold(lock);
        auto it = known.find(code);
        if (it == known.end()) {
            std::pair<std::string, std::vector<std::string>> entry;
            const bool found = code < 300 ? conventions::hpkot_type(code, entry.first, entry.second)
                                          : conventions::bradley_cracknell_type(code, entry.first, entry.second);
            if (!found) return false;
            it = known.emplace(code, std::move(entry)).first;
        }
        name = it->second.first;
        labels = &it->second.second;
        return true;
    }
    if (code < 0 || code >= variant_codes) return false;
    name = lattice::variant_name(code);
    labels = &table[static_cast<std::size_t>(code)];
    return true;
}

// A table's labels as a BandPath holds them: shared, never freed (an empty owner).
std::shared_ptr<const std::vector<std::string>> shared_labels(const std::vector<std::string>* table) {
    return std::shared_ptr<const std::vector<std::string>>(std::shared_ptr<const std::vector<std::string>>(), table);
}

// The caller's own points (bandpath's points=): each label a letter followed by letters or
// digits, at most 16 characters, so that every text format and TeX take it as it is; none
// may be a label of the variant or a spelling of one (G and Gamma are Γ), nor repeat.
constexpr std::size_t own_label_size = 16;
// Their coordinates: finite and at most this in magnitude (fractions of the reciprocal basis).
constexpr double own_point_bound = 1e6;

std::string own_label_problem(const std::string& label, const std::vector<std::string>& labels, std::size_t variant) {
    const auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
    bool word = !label.empty() && label.size() <= own_label_size && letter(label[0]);
    for (const char ch : label) word = word && (letter(ch) || (ch >= '0' && ch <= '9'));
    if (!word) return "must be a letter followed by letters or digits, at most 16 characters";
    const std::vector<std::string> published(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(variant));
    try {
        const std::string named = paths::canonical_label(label, published);
        return named == label ? "is a label of the variant" : "is a spelling of the variant's " + named;
    } catch (const std::invalid_argument&) {
    }
    if (std::find(labels.begin() + static_cast<std::ptrdiff_t>(variant), labels.end(), label) != labels.end()) {
        return "is given twice";
    }
    return "";
}

// The published path of a code with a variant, as indices of the variant's labels (made
// once per code).
const paths::Route& published_route(int code) {
    constexpr int plane_codes = plane::last_code - 100 + 1;
    static std::array<std::optional<paths::Route>, variant_codes + plane_codes> table;
    const int at = code >= 100 ? variant_codes + code - 100 : code;
    if (at < 0 || at >= variant_codes + plane_codes) throw py::value_error("the classification has no variant");
    std::optional<paths::Route>& r = table[static_cast<std::size_t>(at)];
    if (!r) {
        std::string name;
        const std::vector<std::string>* labels = nullptr;
        if (!variant_of(code, name, labels)) throw py::value_error("the classification has no variant");
        r = paths::route(published_path(code), *labels);
    }
    return *r;
}

// "Γ-X-M-Γ-R-X|M-R"
std::string path_text(const paths::Segments& path) {
    std::string out;
    for (std::size_t s = 0; s < path.size(); ++s) {
        if (s > 0) out += "|";
        for (std::size_t v = 0; v < path[s].size(); ++v) out += (v > 0 ? "-" : "") + path[s][v];
    }
    return out;
}

std::string general(double value) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

std::string repr(const BandPath& b) {
    return "BandPath(variant='" + b.variant + "', path='" + path_text(b.sampled().path) +
           "', npoints=" + std::to_string(b.sampled().kpts.rows()) + ", length=" + general(b.sampled().length) + ")";
}

// The KPOINTS comment line: "vorzi FCC band path \Gamma-X-W-K-\Gamma-L-U-W-L-K|U-X, space group 227".
std::string comment(const BandPath& b) {
    paths::Segments ascii = b.sampled().path;
    for (auto& segment : ascii) {
        for (auto& label : segment) label = paths::ascii_label(label);
    }
    std::string out = "vorzi " + b.variant + " band path " + path_text(ascii);
    if (b.spacegroup) out += ", space group " + std::to_string(*b.spacegroup);
    if (b.layergroup) out += ", layer group " + std::to_string(*b.layergroup);
    return out;
}

// A read-only array over memory that `owner` keeps alive: no copy.
py::array view(const py::object& owner, const double* data, py::ssize_t rows, py::ssize_t columns) {
    py::array out = columns == 0 ? py::array(py::dtype::of<double>(), {rows}, {py::ssize_t(sizeof(double))}, data, owner)
                                 : py::array(py::dtype::of<double>(), {rows, columns},
                                             {columns * py::ssize_t(sizeof(double)), py::ssize_t(sizeof(double))}, data, owner);
    py::detail::array_proxy(out.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return out;
}

const BandPath& held(const py::object& self) { return self.cast<const BandPath&>(); }

py::list float_list(const double* data, std::size_t n) {
    py::list out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = py::float_(data[i]);
    return out;
}

py::list rows_list(const paths::Points& p) {
    py::list out(static_cast<std::size_t>(p.rows()));
    for (Eigen::Index i = 0; i < p.rows(); ++i) out[static_cast<std::size_t>(i)] = float_list(p.row(i).data(), 3);
    return out;
}

py::list cell_list(const paths::Matrix3& m) {
    py::list out(3);
    for (int i = 0; i < 3; ++i) out[static_cast<std::size_t>(i)] = float_list(m.row(i).data(), 3);
    return out;
}

// A tick label in TeX, each label of a jump in its own math group: "$\mathrm{K}|\mathrm{U}$".
std::string latex_tick(const std::string& tick) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t bar = std::min(tick.find('|', from), tick.size());
        const std::string label = paths::latex_label(tick.substr(from, bar - from));  // "$...$"
        out += (out.empty() ? "$" : "|") + label.substr(1, label.size() - 2);
        if (bar == tick.size()) break;
        from = bar + 1;
    }
    return out + "$";
}

// The label of each row: the vertex's, "" between vertices.
std::vector<std::string> kpt_labels(const BandPath& b) {
    std::vector<std::string> out(static_cast<std::size_t>(b.sampled().kpts.rows()));
    for (std::size_t s = 0; s < b.sampled().path.size(); ++s) {
        for (std::size_t v = 0; v < b.sampled().path[s].size(); ++v) out[b.sampled().vertex_rows[s][v]] = b.sampled().path[s][v];
    }
    return out;
}

py::dict as_dict(const BandPath& b) {
    py::dict special;
    for (std::size_t i = 0; i < b.labels->size(); ++i) {
        special[py::str((*b.labels)[i])] = float_list(b.points.row(static_cast<Eigen::Index>(i)).data(), 3);
    }
    py::dict d;
    d["variant"] = b.variant;
    d["code"] = b.code;
    d["spacegroup"] = b.spacegroup ? py::object(py::int_(*b.spacegroup)) : py::object(py::none());
    d["layergroup"] = b.layergroup ? py::object(py::int_(*b.layergroup)) : py::object(py::none());
    d["cell"] = cell_list(b.cell);
    d["special_points"] = special;
    d["path"] = b.sampled().path;
    d["density"] = b.density ? py::object(py::float_(*b.density)) : py::object(py::none());
    d["kpts"] = rows_list(b.sampled().kpts);
    d["x"] = float_list(b.sampled().x.data(), b.sampled().x.size());
    d["ticks"] = float_list(b.sampled().ticks.data(), b.sampled().ticks.size());
    d["tick_labels"] = b.sampled().tick_labels;
    d["kpt_labels"] = kpt_labels(b);
    return d;
}

// Doubles equal bit for bit.
bool same_bits(const double* a, const double* b, std::size_t n) { return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0; }

bool same(const BandPath& a, const BandPath& b) {
    const paths::Sampled &s = a.sampled(), &t = b.sampled();
    return a.code == b.code && a.variant == b.variant && a.spacegroup == b.spacegroup && a.layergroup == b.layergroup &&
           same_bits(a.cell.data(), b.cell.data(), 9) && *a.labels == *b.labels &&
           a.transformation == b.transformation && a.points.rows() == b.points.rows() &&
           same_bits(a.points.data(), b.points.data(), static_cast<std::size_t>(a.points.size())) &&
           a.density.has_value() == b.density.has_value() &&
           (!a.density || same_bits(&*a.density, &*b.density, 1)) && s.path == t.path &&
           s.vertex_rows == t.vertex_rows && s.kpts.rows() == t.kpts.rows() &&
           same_bits(s.kpts.data(), t.kpts.data(), static_cast<std::size_t>(s.kpts.size())) &&
           s.x.size() == t.x.size() && same_bits(s.x.data(), t.x.data(), s.x.size()) &&
           s.ticks.size() == t.ticks.size() && same_bits(s.ticks.data(), t.ticks.data(), s.ticks.size()) &&
           s.tick_labels == t.tick_labels && same_bits(&s.length, &t.length, 1);
}

// The state a BandPath pickles to and is made again from: its fields, the arrays as
// float64 arrays (so 10^7 rows are about 320 MB, written and read at memory speed); the
// ticks, their labels and the length follow from the rest. The labels are the variant's
// and then those of the caller's own points. Version 3 had no layer group (none), version
// 2 no transformation either (the identity): one and two fields fewer.
constexpr int state_version = 4;
constexpr std::size_t state_size = 14;
// The entries of a transformation are bounded as in a Classification's state.
constexpr long long transformation_bound = 1LL << 40;

py::tuple state(const py::object& self) {
    const BandPath& b = held(self);
    const paths::Sampled& s = b.sampled();
    py::array cell = view(self, b.cell.data(), 3, 3);
    py::array points = view(self, b.points.data(), b.points.rows(), 3);
    return py::make_tuple(state_version, b.code, b.variant, b.spacegroup, cell, *b.labels, points, b.density, s.path,
                          s.vertex_rows, view(self, s.kpts.data(), s.kpts.rows(), 3),
                          view(self, s.x.data(), static_cast<py::ssize_t>(s.x.size()), 0),
                          Eigen::Matrix<std::int64_t, 3, 3>(b.transformation), b.layergroup);
}

[[noreturn]] void bad_state(const std::string& why) { throw py::value_error("not a BandPath state: " + why); }

bool exact_int(const py::handle& h) { return PyLong_Check(h.ptr()) && !PyBool_Check(h.ptr()); }

long long int_in(const py::handle& h, long long low, long long high, const char* what) {
    if (!exact_int(h)) bad_state(std::string(what) + " is not an int");
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(h.ptr(), &overflow);
    if (overflow != 0 || v < low || v > high) bad_state(std::string(what) + " is out of range");
    return v;
}

std::string str_of(const py::handle& h, const char* what) {
    if (!PyUnicode_Check(h.ptr())) bad_state(std::string(what) + " is not a str");
    return h.cast<std::string>();
}

py::list list_of(const py::handle& h, const char* what) {
    if (!PyList_Check(h.ptr())) bad_state(std::string(what) + " is not a list");
    return py::reinterpret_borrow<py::list>(h);
}

// A float64 array of the given shape (rows < 0: any number of rows), every entry finite.
py::array_t<double, py::array::c_style> finite_array(const py::handle& h, py::ssize_t rows, py::ssize_t columns,
                                                     const char* what) {
    if (!py::isinstance<py::array>(h)) bad_state(std::string(what) + " is not an array");
    const auto a = py::reinterpret_borrow<py::array>(h);
    if (a.dtype().kind() != 'f' || a.itemsize() != 8) bad_state(std::string(what) + " is not float64");
    const bool shape = columns == 0 ? a.ndim() == 1 : a.ndim() == 2 && a.shape(1) == columns;
    if (!shape || (rows >= 0 && a.shape(0) != rows)) bad_state(std::string(what) + " has the wrong shape");
    auto out = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!out) throw py::error_already_set();
    const double* d = out.data();
    for (py::ssize_t i = 0; i < out.size(); ++i) {
        if (!std::isfinite(d[i])) bad_state(std::string(what) + " has non-finite entries");
    }
    return out;
}

paths::Points points_of(const py::array_t<double, py::array::c_style>& a) {
    paths::Points p(a.shape(0), 3);
    if (a.size() > 0) std::memcpy(p.data(), a.data(), static_cast<std::size_t>(a.size()) * sizeof(double));
    return p;
}

// An integer (3, 3) array with entries within transformation_bound and a determinant
// that is not zero.
paths::IntMatrix3 transformation_of(const py::handle& h) {
    if (!py::isinstance<py::array>(h)) bad_state("transformation is not an array");
    const auto a = py::reinterpret_borrow<py::array>(h);
    if (a.dtype().kind() != 'i' || a.itemsize() != 8) bad_state("transformation is not int64");
    if (a.ndim() != 2 || a.shape(0) != 3 || a.shape(1) != 3) bad_state("transformation has the wrong shape");
    const auto v = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
    if (!v) throw py::error_already_set();
    paths::IntMatrix3 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m(i, j) = v.at(i, j);
            if (m(i, j) < -transformation_bound || m(i, j) > transformation_bound) bad_state("transformation is out of range");
        }
    }
    const double det = m.cast<double>().determinant();
    if (!(std::fabs(det) >= 0.5)) bad_state("transformation is singular");
    return m;
}

// A BandPath from a state, every field checked: its type and shape, finiteness, and that
// the fields agree (the labels are the variant's, the path runs through them, every vertex
// row holds its label's point bit for bit, x rises from 0 and is equal across a jump).
BandPath from_state(const py::handle& h) {
    if (!PyTuple_Check(h.ptr())) bad_state("not a tuple");
    const auto t = py::reinterpret_borrow<py::tuple>(h);
    const long long version = t.size() > 0 ? int_in(t[0], 0, 1000, "the version") : 0;
    if (version < 2 || version > state_version) bad_state(t.size() == 0 ? "wrong length" : "an unknown version");
    if (t.size() != state_size - static_cast<std::size_t>(state_version - version)) bad_state("wrong length");
    BandPath b;
    if (version >= 3) b.transformation = transformation_of(t[12]);
    if (version >= 4 && !t[13].is_none()) b.layergroup = static_cast<int>(int_in(t[13], 1, 80, "layergroup"));
    b.code = static_cast<int>(int_in(t[1], 0, 399, "code"));
    std::string name;
    const std::vector<std::string>* published = nullptr;
    if (!variant_of(b.code, name, published)) bad_state("no variant has this code");
    b.variant = str_of(t[2], "variant");
    if (b.variant != name) bad_state("variant and code differ");
    if (!t[3].is_none()) b.spacegroup = static_cast<int>(int_in(t[3], 1, 230, "spacegroup"));
    if (b.spacegroup && b.code >= 100 && b.code < 200) bad_state("a plane lattice has no space group");
    if (b.layergroup && b.code < 100) bad_state("a three-dimensional lattice has no layer group");
    const auto cell = finite_array(t[4], 3, 3, "cell");
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) b.cell(i, j) = cell.at(i, j);
    }
    const double det = b.cell.determinant();
    if (!std::isfinite(det) || det == 0.0) bad_state("the cell is singular");
    const py::list labels = list_of(t[5], "labels");
    std::vector<std::string> given;
    for (const auto& label : labels) given.push_back(str_of(label, "a label"));
    if (given.size() < published->size() || !std::equal(published->begin(), published->end(), given.begin())) {
        bad_state("labels are not the variant's");
    }
    // A type of another convention without time reversal: its points at -k, primed, follow.
    std::size_t variant_labels = published->size();
    if (b.code >= 200) {
        for (std::size_t j = 0; j < published->size() && variant_labels < given.size(); ++j) {
            if ((*published)[j] != "Γ" && given[variant_labels] == (*published)[j] + "′") ++variant_labels;
        }
    }
    if (given.size() == published->size()) {
        b.labels = shared_labels(published);
    } else {
        for (std::size_t i = variant_labels; i < given.size(); ++i) {
            const std::vector<std::string> before(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(i));
            if (!own_label_problem(given[i], before, variant_labels).empty()) bad_state("a label of an own point is not valid");
        }
        b.labels = std::make_shared<const std::vector<std::string>>(std::move(given));
    }
    b.points = points_of(finite_array(t[6], static_cast<py::ssize_t>(b.labels->size()), 3, "points"));
    for (Eigen::Index i = static_cast<Eigen::Index>(published->size()); i < b.points.rows(); ++i) {
        if (b.points.row(i).cwiseAbs().maxCoeff() > own_point_bound) bad_state("an own point is out of range");
    }
    if (!t[7].is_none()) {
        if (!PyFloat_Check(t[7].ptr())) bad_state("density is not a float");
        b.density = t[7].cast<double>();
        if (!std::isfinite(*b.density) || !(*b.density > 0.0)) bad_state("density is not finite and positive");
    }
    paths::Sampled& s = b.sampling;
    s.labelled = true;
    for (const auto& segment : list_of(t[8], "path")) {
        s.path.emplace_back();
        for (const auto& label : list_of(segment, "a segment")) s.path.back().push_back(str_of(label, "a label"));
    }
    const py::list rows = list_of(t[9], "vertex rows");
    if (s.path.empty() || rows.size() != s.path.size()) bad_state("path and vertex rows differ");
    const auto kpts = finite_array(t[10], -1, 3, "kpts");
    const auto n = static_cast<std::size_t>(kpts.shape(0));
    if (n > paths::max_rows) bad_state("too many rows");
    std::size_t next = 0;  // the row the next vertex must be at, or beyond within a segment
    for (std::size_t i = 0; i < s.path.size(); ++i) {
        const py::list segment = list_of(rows[i], "vertex rows");
        if (segment.size() != s.path[i].size() || segment.size() < 2) bad_state("path and vertex rows differ");
        s.vertex_rows.emplace_back();
        for (std::size_t v = 0; v < segment.size(); ++v) {
            const auto r = static_cast<std::size_t>(int_in(segment[v], 0, static_cast<long long>(paths::max_rows), "a vertex row"));
            if (v == 0 ? r != next : r < next) bad_state("vertex rows out of order");
            s.vertex_rows.back().push_back(r);
            next = r + 1;
        }
    }
    if (next != n) bad_state("the last vertex is not the last row");
    s.kpts = points_of(kpts);
    const auto x = finite_array(t[11], static_cast<py::ssize_t>(n), 0, "x");
    s.x.assign(x.data(), x.data() + n);
    if (s.x[0] != 0.0) bad_state("x does not start at 0");
    for (std::size_t i = 1; i < n; ++i) {
        if (!(s.x[i] >= s.x[i - 1])) bad_state("x decreases");
    }
    for (std::size_t i = 0; i < s.path.size(); ++i) {
        for (std::size_t v = 0; v < s.path[i].size(); ++v) {
            const std::string& label = s.path[i][v];
            const auto at = std::find(b.labels->begin(), b.labels->end(), label);
            if (at == b.labels->end()) bad_state("a path label is not the variant's");
            const auto r = static_cast<Eigen::Index>(s.vertex_rows[i][v]);
            const auto p = static_cast<Eigen::Index>(at - b.labels->begin());
            if (!same_bits(s.kpts.row(r).data(), b.points.row(p).data(), 3)) bad_state("a vertex is not its point");
            if (i > 0 && v == 0) {
                if (s.x[static_cast<std::size_t>(r)] != s.x[static_cast<std::size_t>(r) - 1]) bad_state("x moves at a jump");
                s.tick_labels.back() += "|" + label;
            } else {
                s.ticks.push_back(s.x[static_cast<std::size_t>(r)]);
                s.tick_labels.push_back(label);
            }
        }
    }
    s.length = s.x[n - 1];
    return b;
}

// ---- The text formats: one writer of paths/formats.cpp each -----------------------------

std::string vasp_text(const BandPath& b, const std::string& mode, bool cartesian) {
    if (mode == "line") return cartesian ? paths::vasp_cartesian(b.sampled(), comment(b), b.cell) : paths::vasp(b.sampled(), comment(b));
    if (mode == "explicit") return paths::vasp_explicit(b.sampled(), comment(b), cartesian ? &b.cell : nullptr);
    throw py::value_error("mode must be 'line' or 'explicit', got " + py::repr(py::str(mode)).cast<std::string>());
}

py::object vasp_hybrid(const BandPath& b, const std::string& ibzkpt, long long splits) {
    if (splits < 1) throw py::value_error("splits must be positive, got " + std::to_string(splits));
    const std::vector<std::string> parts =
        paths::vasp_hybrid(b.sampled(), comment(b), ibzkpt, static_cast<std::size_t>(splits));
    if (splits == 1) return py::str(parts[0]);
    return py::cast(parts);
}

std::string castep_text(const BandPath& b, bool explicit_list) {
    return explicit_list ? paths::castep_list(b.sampled(), comment(b)) : paths::castep_path(b.sampled(), comment(b));
}

// The path a user gave: a string in the variant's labels, or a sequence of segments, each
// a sequence of labels (as strings).
paths::Segments user_path(const py::handle& path, const std::vector<std::string>& labels) {
    if (PyUnicode_Check(path.ptr())) return paths::parse_path(path.cast<std::string>(), labels);
    const char* wanted = "path must be a str such as 'Γ-X-W|L-Γ' or a list of segments, each a list of labels";
    if (!PyList_Check(path.ptr()) && !PyTuple_Check(path.ptr())) throw py::type_error(wanted);
    paths::Segments out;
    for (const auto& segment : path) {
        if (!PyList_Check(segment.ptr()) && !PyTuple_Check(segment.ptr())) throw py::type_error(wanted);
        out.emplace_back();
        for (const auto& label : segment) {
            if (!PyUnicode_Check(label.ptr())) throw py::type_error(wanted);
            out.back().push_back(paths::canonical_label(label.cast<std::string>(), labels));
        }
        if (out.back().size() < 2) throw py::value_error("a segment of the path has fewer than two labels");
    }
    if (out.empty()) throw py::value_error("the path has no segment");
    return out;
}

// The caller's own points: a mapping of labels to three real numbers each, appended to the
// variant's labels and points (see own_label_problem).
void add_own_points(BandPath& b, const py::handle& given) {
    const char* wanted = "points must be a mapping of labels to three numbers, such as {'A': (0.5, 0.5, 0.25)}";
    static const py::object mapping = py::module_::import("collections.abc").attr("Mapping");
    if (!PyDict_Check(given.ptr()) && !py::isinstance(given, mapping)) throw py::type_error(wanted);
    const py::list items = py::list(given.attr("items")());
    if (items.empty()) return;
    auto labels = std::make_shared<std::vector<std::string>>(*b.labels);
    const std::size_t variant = labels->size();
    paths::Points points(static_cast<Eigen::Index>(variant + items.size()), 3);
    points.topRows(static_cast<Eigen::Index>(variant)) = b.points;
    Eigen::Index row = static_cast<Eigen::Index>(variant);
    for (const auto& item : items) {
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) throw py::type_error(wanted);
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        if (!PyUnicode_Check(pair[0].ptr())) throw py::type_error(wanted);
        const std::string label = pair[0].cast<std::string>();
        const std::string problem = own_label_problem(label, *labels, variant);
        if (!problem.empty()) throw py::value_error("the point label '" + label + "' " + problem);
        const py::handle value = pair[1];
        if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr()) ||
            PySequence_Size(value.ptr()) != 3) {
            if (PyErr_Occurred()) PyErr_Clear();
            throw py::type_error("the point '" + label + "' must be three numbers, fractions of the cell's reciprocal basis");
        }
        for (Eigen::Index j = 0; j < 3; ++j) {
            const py::object x = py::reinterpret_steal<py::object>(PySequence_GetItem(value.ptr(), j));
            if (!x) throw py::error_already_set();
            const double v = PyUnicode_Check(x.ptr()) || PyBytes_Check(x.ptr()) ? -1.0 : PyFloat_AsDouble(x.ptr());
            if ((v == -1.0 && PyErr_Occurred()) || PyUnicode_Check(x.ptr()) || PyBytes_Check(x.ptr())) {
                PyErr_Clear();
                throw py::type_error("the point '" + label + "' must be three numbers, fractions of the cell's reciprocal basis");
            }
            if (!std::isfinite(v) || std::fabs(v) > own_point_bound) {
                throw py::value_error("the point '" + label + "' must be finite, each coordinate at most 1e6 in magnitude");
            }
            points(row, j) = v;
        }
        labels->push_back(label);
        ++row;
    }
    b.labels = std::move(labels);
    b.points = std::move(points);
}

void bandpath(BandPath& b, const py::handle& c, std::optional<double> density, std::optional<long long> npoints,
              const py::handle& path, const py::handle& own) {
    // The type looked up once: isinstance and cast would look it up by name on each call.
    static const py::detail::type_info* const type = py::detail::get_type_info(typeid(Classification), true);
    if (!PyObject_TypeCheck(c.ptr(), type->type)) {
        throw py::type_error("bandpath() takes a vorzi.Classification (from vorzi.classify), not " +
                             std::string(py::str(py::type::handle_of(c).attr("__qualname__"))));
    }
    const auto held_value = reinterpret_cast<py::detail::instance*>(c.ptr())->get_value_and_holder(type, true);
    if (held_value.value_ptr() == nullptr) throw py::reference_cast_error();
    const Classification& k = made(*held_value.value_ptr<Classification>());
    if (density && npoints) throw py::value_error("give density or npoints, not both");
    paths::Count count;
    if (npoints) {
        if (*npoints <= 0) throw py::value_error("npoints must be positive, got " + std::to_string(*npoints));
        count.npoints = static_cast<std::size_t>(*npoints);
    } else {
        count.density = density ? *density : default_density;
        if (!std::isfinite(*count.density) || !(*count.density > 0.0)) {
            throw py::value_error("density must be finite and positive, got " + py::repr(py::float_(*count.density)).cast<std::string>());
        }
    }
    std::string name;
    const std::vector<std::string>* published = nullptr;
    const bool own_path = k.convention != "sc";  // another convention's record carries its labels and path
    if (own_path) {
        b.labels = std::make_shared<const std::vector<std::string>>(k.labels);
    } else {
        if (!variant_of(k.code, name, published) || *published != k.labels) {
            throw py::value_error("the classification has no variant");
        }
        b.labels = shared_labels(published);
    }
    b.code = k.code;
    b.variant = k.variant;
    b.spacegroup = k.spacegroup;
    b.layergroup = k.layergroup;
    b.cell = k.cell;
    b.transformation = k.transformation;
    b.points = k.points;
    b.density = count.density;
    if (!own.is_none()) add_own_points(b, own);
    if (path.is_none() && own_path) {
        b.sampling = paths::sample(b.points, *b.labels, b.cell, paths::route(k.path, *b.labels), count, false);
    } else if (path.is_none()) {
        b.sampling = paths::sample(b.points, *b.labels, b.cell, published_route(k.code), count, false);
    } else {
        b.sampling = paths::sample(b.points, *b.labels, b.cell, paths::route(user_path(path, *b.labels), *b.labels), count,
                                   false);
    }
}

// bandpath(c, *, density=None, npoints=None, path=None, points=None), its arguments read as pybind11
// would: density any real number (not a str), npoints an integer (not a float). `args`
// holds nargs positional arguments and then the values of the keywords named in kwnames
// (the vectorcall convention).
void bandpath_call(BandPath& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    constexpr int count = 5;
    static PyObject* const names[count] = {PyUnicode_InternFromString("c"), PyUnicode_InternFromString("density"),
                                           PyUnicode_InternFromString("npoints"), PyUnicode_InternFromString("path"),
                                           PyUnicode_InternFromString("points")};
    PyObject* given[count] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (nargs > 1) {
        throw py::type_error("bandpath() takes 1 positional argument, c; density, npoints, path and points are keywords");
    }
    if (nargs == 1) given[0] = args[0];
    const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* const key = PyTuple_GET_ITEM(kwnames, k);
        int i = 0;
        while (i < count && key != names[i]) ++i;  // the names a call site writes are interned
        if (i == count) {
            i = 0;
            while (i < count && PyUnicode_Compare(key, names[i]) != 0) ++i;
            if (PyErr_Occurred()) throw py::error_already_set();
        }
        if (i == count) {
            const std::string name = py::str(key).cast<std::string>();
            throw py::type_error("bandpath() got an unexpected keyword argument '" + name + "'");
        }
        if (given[i] != nullptr) throw py::type_error("bandpath() got c twice");
        given[i] = args[nargs + k];
    }
    if (given[0] == nullptr) throw py::type_error("bandpath() missing its argument c, a vorzi.Classification");
    std::optional<double> density;
    if (given[1] != nullptr && given[1] != Py_None) {
        if (PyUnicode_Check(given[1]) || PyBytes_Check(given[1])) throw py::type_error("density must be a real number");
        const double d = PyFloat_AsDouble(given[1]);
        if (d == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            throw py::type_error("density must be a real number");
        }
        density = d;
    }
    std::optional<long long> npoints;
    if (given[2] != nullptr && given[2] != Py_None) {
        if (PyFloat_Check(given[2]) || !PyIndex_Check(given[2])) throw py::type_error("npoints must be an integer");
        int overflow = 0;
        const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(given[2]));
        if (!index) throw py::error_already_set();
        const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
        if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (overflow != 0) throw py::value_error("npoints is above the limit of " + std::to_string(paths::max_rows) + " rows");
        npoints = n;
    }
    const py::handle path = given[3] != nullptr ? py::handle(given[3]) : py::none();
    const py::handle own = given[4] != nullptr ? py::handle(given[4]) : py::none();
    bandpath(out, py::handle(given[0]), density, npoints, path, own);
}

// The Python function bandpath: a vectorcall function of its own rather than pybind11's
// dispatch, which would make a tuple and a dict of the arguments, look up a string per
// name and copy the dict on every call, about a third of the cost of sampling a path. The
// BandPath is made in place and handed to a new Python object as it is.
PyObject* bandpath_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        static const py::detail::type_info* const type = py::detail::get_type_info(typeid(BandPath), true);
        std::unique_ptr<BandPath> b(new BandPath);
        bandpath_call(*b, args, PyVectorcall_NARGS(nargs), kwnames);
        const py::handle out =
            py::detail::type_caster_generic::cast(b.get(), py::return_value_policy::take_ownership, py::handle(), type,
                                                  nullptr, nullptr);
        if (out) b.release();  // the object owns it
        return out.ptr();
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    } catch (...) {
        py::detail::try_translate_exceptions();
        return nullptr;
    }
}

}  // namespace

void bind_paths(py::module_& m) {
    m.def("path", &path_strings,
          "The band path of the variant code, as the convention gives it: its segments, each a "
          "list of labels of labels(code), a jump between two segments; the plane lattices' codes "
          "100-104 give theirs; [] for the fallback.");

    py::class_<BandPath> cls(m, "BandPath",
                             "A band path sampled in a classified cell; made by bandpath(). Immutable; "
                             "pickled by value; == compares every field bit for bit.",
                             py::is_final());
    // Every BandPath is made whole: __new__ takes the state of a pickled one and checks it,
    // so no object exists whose fields were never set (pybind11's own __new__ would leave
    // one on uninitialised memory).
    cls.def_static(
        "__new__",
        [](const py::object& type, const py::args& args) -> py::object {
            if (!type.is(py::type::of<BandPath>())) throw py::type_error("BandPath.__new__(X): X is not BandPath");
            if (args.size() != 1) {
                throw py::type_error("BandPath objects are made by vorzi.bandpath(); BandPath.__new__ takes "
                                     "only the state of a pickled one");
            }
            return py::cast(from_state(args[0]));
        },
        "Made by vorzi.bandpath(); BandPath.__new__(BandPath, state) makes one from a pickled state, checked.");
    cls.def("__getstate__", &state, "The state a BandPath pickles to: its fields, arrays as float64 arrays.");
    cls.def("__reduce__", [](const py::object& self) {
        return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"),
                              py::make_tuple(py::type::of(self), state(self)));
    });
    cls
        .def_property_readonly("variant", [](const BandPath& b) { return b.variant; }, "The variant, e.g. 'FCC'.")
        .def_property_readonly("code", [](const BandPath& b) { return b.code; }, "The variant code: 0-24 (100-104 for a plane lattice), 200-228 for the hpkot convention, 300-321 for bc.")
        .def_property_readonly("spacegroup", [](const BandPath& b) { return b.spacegroup; },
                               "The space group number of the classification, None without atoms.")
        .def_property_readonly("layergroup", [](const BandPath& b) { return b.layergroup; },
                               "The layer group number of a two-dimensional classification with atoms, else None.")
        .def_property_readonly("cell", [](const BandPath& b) { return b.cell; },
                               "float64 (3, 3): the cell (rows) whose reciprocal basis kpts are fractions of.")
        .def_property_readonly("path", [](const BandPath& b) { return b.sampled().path; },
                               "The segments sampled, each a list of labels, a jump between two; lines between one place skipped.")
        .def_property_readonly("special_points",
                               [](const BandPath& b) {
                                   py::dict d;
                                   for (std::size_t i = 0; i < b.labels->size(); ++i) {
                                       d[py::str((*b.labels)[i])] =
                                           Eigen::Vector3d(b.points.row(static_cast<Eigen::Index>(i)).transpose());
                                   }
                                   return d;
                               },
                               "The variant's labelled points and then the caller's own (bandpath's points), label to "
                               "float64 (3,), in the reciprocal basis of cell.")
        .def_property_readonly("kpts",
                               [](const py::object& self) {
                                   const paths::Points& k = held(self).sampling.kpts;
                                   return view(self, k.data(), k.rows(), 3);
                               },
                               "float64 (N, 3), read-only: the sampled path, fractions of the reciprocal basis of cell, "
                               "in double from the classification's points.")
        .def_property_readonly("x",
                               [](const py::object& self) {
                                   const auto& x = held(self).sampling.x;
                                   return view(self, x.data(), static_cast<py::ssize_t>(x.size()), 0);
                               },
                               "float64 (N,), read-only: cumulative Cartesian distance along the path, 2 pi "
                               "included; equal at both sides of a jump.")
        .def_property_readonly("ticks",
                               [](const py::object& self) {
                                   const std::vector<double>& t = held(self).sampled().ticks;
                                   return view(self, t.data(), static_cast<py::ssize_t>(t.size()), 0);
                               },
                               "float64, read-only: the positions of the labelled points on x.")
        .def_property_readonly("tick_labels", [](const BandPath& b) { return b.sampled().tick_labels; },
                               "The label of each tick; 'X|M' where a jump joins two labels.")
        .def_property_readonly("latex_tick_labels",
                               [](const BandPath& b) {
                                   std::vector<std::string> out;
                                   out.reserve(b.sampled().tick_labels.size());
                                   for (const std::string& tick : b.sampled().tick_labels) out.push_back(latex_tick(tick));
                                   return out;
                               },
                               "The tick labels in TeX for a plot: '$\\Gamma$', '$\\Sigma_1$', '$\\mathrm{X}$', "
                               "'$\\mathrm{K}|\\mathrm{U}$'.")
        .def_property_readonly("kpt_labels", &kpt_labels,
                               "The label of each row of kpts: the vertex's label, '' between vertices.")
        .def_property_readonly("density", [](const BandPath& b) { return b.density; },
                               "The density the path was sampled at; None when npoints was given.")
        .def("__len__", [](const BandPath& b) { return b.sampling.kpts.rows(); })
        .def("vasp", &vasp_text, py::arg("mode") = "line", py::kw_only(), py::arg("cartesian") = false,
             "A VASP KPOINTS file. mode='line' (the default): line mode, one line per pair of vertices, "
             "labels after '!' with Γ written \\Gamma and Σ \\Sigma; one points-per-line number for all "
             "lines: the most rows that one line has in the sampling, both ends counted. mode='explicit': "
             "every row of kpts with weight 1, the vertices' labels after the weight. Reciprocal "
             "coordinates; cartesian=True: Cartesian, k inv(cell)^T in 1/length without 2 pi, the unit "
             "VASP reads for a scale factor of 1.")
        .def("vasp_hybrid", &vasp_hybrid, py::arg("ibzkpt_text"), py::arg("splits") = 1,
             "The KPOINTS of a band structure with a hybrid functional or meta-GGA: the k-points of the "
             "IBZKPT text of a previous run with their weights, then every row of kpts with weight 0. "
             "splits > 1 gives a list of that many texts, each with all the IBZKPT's k-points and a "
             "consecutive part of kpts. ValueError naming the line where the IBZKPT text is not an "
             "explicit list in reciprocal coordinates; splits from 1 to len(self).")
        .def(
            "qe", [](const BandPath& b) { return paths::qe(b.sampled()); },
            "A Quantum ESPRESSO K_POINTS crystal_b block: each vertex weighted with the number of points "
            "to the next vertex (1 before a jump), so that the code's expansion gives kpts.")
        .def("castep", &castep_text, py::kw_only(), py::arg("explicit") = false,
             "CASTEP cell-file block: %block spectral_kpoint_path with the vertices, BREAK at a jump "
             "(CASTEP samples the lines at its SPECTRAL_KPOINT_PATH_SPACING); explicit=True: %block "
             "spectral_kpoint_list with every row of kpts, weight 1. Labels after '!', Γ written Gamma.")
        .def(
            "aims", [](const BandPath& b) { return paths::aims(b.sampled(), comment(b)); },
            "FHI-aims control.in lines: one 'output band' per line of the path with its two ends, its "
            "number of rows (both ends counted) and its two labels, Γ written Gamma.")
        .def(
            "abinit", [](const BandPath& b) { return paths::abinit(b.sampled(), comment(b)); },
            "ABINIT input variables: ndtset and one dataset per segment of the path (a jump starts the "
            "next), each with kptopt -(lines), kptbounds (its vertices, labels after '#') and ndivk (the "
            "rows from one vertex to the next), so that the code's expansion gives kpts.")
        .def(
            "wannier90", [](const BandPath& b) { return paths::wannier90(b.sampled(), comment(b)); },
            "A Wannier90 begin kpoint_path ... end kpoint_path block: one line per line of the path, each "
            "end as its label (Γ written G) and coordinates.")
        .def(
            "phonopy", [](const BandPath& b) { return paths::phonopy(b.sampled(), comment(b), b.transformation); },
            "phonopy band.conf settings: BAND (',' at a jump), BAND_LABELS in TeX ($\\Gamma$, "
            "$\\mathrm{X}$), BAND_POINTS (as vasp's points per line) and PRIMITIVE_AXES. For a primitive "
            "cell PRIMITIVE_AXES is the identity and the coordinates are fractions of the reciprocal basis "
            "of cell, phonopy's unit cell; for a cell of n > 1 lattice points (a conventional cell, a "
            "supercell) PRIMITIVE_AXES is the matrix M from cell to the classification's primitive cell "
            "as phonopy reads it, (a_p b_p c_p) = (a b c) M with the vectors as columns, in exact "
            "fractions, and the coordinates are fractions of the primitive cell's reciprocal basis.")
        .def("as_dict", &as_dict,
             "Everything as plain lists, floats, ints and strings (JSON-serialisable): variant, code, "
             "spacegroup, layergroup, cell, special_points, path, density, kpts, x, ticks, tick_labels, kpt_labels.")
        .def("__repr__", &repr)
        .def("__eq__",
             [](const BandPath& a, const py::object& b) -> py::object {
                 if (!py::isinstance<BandPath>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(same(a, b.cast<const BandPath&>()));
             })
        ;

    // bandpath reads its arguments itself (bandpath_entry); the signature written first in
    // its docstring is the one pybind11 would render.
    static PyMethodDef def{"bandpath", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&bandpath_entry)),
                           METH_FASTCALL | METH_KEYWORDS,
                           "bandpath(c: object, *, density: Optional[float] = None, npoints: Optional[int] = None, "
                           "path: object = None, points: object = None) -> vorzi.BandPath\n\n"
                           "The variant's band path sampled in the classified cell: about density rows per unit of "
                           "inverse length (2 pi included; 20 when neither is given) or exactly npoints rows, at least "
                           "one per vertex. Vertices are the classification's points, bit for bit. path, in the variant's "
                           "labels, replaces the published path: a str with '-' between points and '|' or ',' between "
                           "segments ('Γ-X-W|L-Γ'; G, Gamma, GAMMA or \\Gamma for Γ, Sigma, SIGMA or \\Sigma for Σ, as in "
                           "\\Sigma1), or a list of segments, each a list of labels. Lines between two vertices at one place "
                           "(within 1e-6 of the reciprocal lattice's scale) are skipped, and a jump between one place joins "
                           "its segments. points adds labelled points of one's own for path: a mapping of labels to three "
                           "numbers, fractions of the reciprocal basis of the classified cell ({'A': (0.5, 0.5, 0.25)}); "
                           "each label a letter followed by letters or digits (at most 16 characters), none a label of the "
                           "variant or a spelling of one (G, Gamma)." "\n"};
    const py::object function = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&def, m.ptr(), m.attr("__name__").ptr()));
    if (!function) throw py::error_already_set();
    m.attr("bandpath") = function;
}

}  // namespace vorzi
