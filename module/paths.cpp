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
#include "arguments.h"
#include "bindings.h"
#include "classification.h"
#include "record.h"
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
    // What made it, replayed from its pickled state: the classification's own arguments,
    // and bandpath's npoints, path (in canonical labels) where given.
    ClassifyInputs inputs;
    std::optional<long long> npoints;
    std::optional<paths::Segments> asked;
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
// The most points of one's own a path takes (bandpath's points).
constexpr std::size_t max_own_points = 10000;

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

// The state a BandPath pickles to and is made again from: what made it, as the keyword
// arguments of classify and of bandpath, {"version": 5, "classify": {...}, "bandpath":
// {"density" or "npoints", and "path", "points" where given}}. Loading runs the two again
// (bandpath_state), so a loaded BandPath is always one the public functions give for its
// inputs; the sampling itself is never read from a state. The states of versions 2-4
// held the sampling instead, with nothing to make it again from: they are refused.
constexpr long long state_version = 5;

[[noreturn]] void bad_state(const std::string& why) { throw py::value_error("BandPath state: " + why); }

py::dict path_state(const py::object& self) {
    const BandPath& b = held(self);
    py::dict args;
    if (b.npoints) {
        args["npoints"] = *b.npoints;
    } else {
        args["density"] = *b.density;
    }
    if (b.asked) args["path"] = py::cast(*b.asked);
    std::string name;
    const std::vector<std::string>* published = nullptr;
    if (!variant_of(b.code, name, published)) throw py::value_error("the BandPath has no variant");
    // A type of another convention without time reversal: its points at -k, primed, follow
    // the type's own; the caller's own points come after them.
    std::size_t variant = published->size();
    if (b.code >= 200) {
        for (std::size_t j = 0; j < published->size() && variant < b.labels->size(); ++j) {
            if ((*published)[j] != "Γ" && (*b.labels)[variant] == (*published)[j] + "′") ++variant;
        }
    }
    if (variant < b.labels->size()) {
        py::dict own;
        for (std::size_t i = variant; i < b.labels->size(); ++i) {
            const auto r = static_cast<Eigen::Index>(i);
            own[py::str((*b.labels)[i])] = py::make_tuple(b.points(r, 0), b.points(r, 1), b.points(r, 2));
        }
        args["points"] = own;
    }
    py::dict d;
    d["version"] = state_version;
    d["classify"] = inputs_state(b.inputs);
    d["bandpath"] = args;
    return d;
}

// ---- The text formats: one writer of paths/formats.cpp each -----------------------------

std::string vasp_text(const BandPath& b, const std::string& mode, Guarded<bool> cartesian_given) {
    const bool cartesian = cartesian_given.value;
    if (mode == "line") return cartesian ? paths::vasp_cartesian(b.sampled(), comment(b), b.cell) : paths::vasp(b.sampled(), comment(b));
    if (mode == "explicit") return paths::vasp_explicit(b.sampled(), comment(b), cartesian ? &b.cell : nullptr);
    throw py::value_error("mode must be 'line' or 'explicit', got " + py::repr(py::str(mode)).cast<std::string>());
}

py::object vasp_hybrid(const BandPath& b, const std::string& ibzkpt, Guarded<long long> splits_given) {
    const long long splits = splits_given.value;
    if (splits < 1) throw py::value_error("splits must be positive, got " + std::to_string(splits));
    const std::vector<std::string> parts =
        paths::vasp_hybrid(b.sampled(), comment(b), ibzkpt, static_cast<std::size_t>(splits));
    if (splits == 1) return py::str(parts[0]);
    return py::cast(parts);
}

std::string castep_text(const BandPath& b, Guarded<bool> explicit_given) {
    const bool explicit_list = explicit_given.value;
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
    const std::vector<py::object> items = first_items(given.attr("items")(), max_own_points, wanted);
    if (items.size() > max_own_points) {
        throw py::value_error("points holds more than " + std::to_string(max_own_points) + " points of one's own");
    }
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
        const std::string three = "the point '" + label + "' must be three numbers, fractions of the cell's reciprocal basis";
        if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
            throw py::type_error(three);
        }
        const std::vector<py::object> x = first_items(value, 3, three.c_str());  // at most 4
        if (x.size() != 3) throw py::type_error(three);
        for (Eigen::Index j = 0; j < 3; ++j) {
            const double v = real_argument(x[static_cast<std::size_t>(j)], three.c_str());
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
    b.inputs = inputs_of(k);
    b.npoints = npoints;
    if (!own.is_none()) add_own_points(b, own);
    if (path.is_none() && own_path) {
        b.sampling = paths::sample(b.points, *b.labels, b.cell, paths::route(k.path, *b.labels), count, false);
    } else if (path.is_none()) {
        b.sampling = paths::sample(b.points, *b.labels, b.cell, published_route(k.code), count, false);
    } else {
        b.asked = user_path(path, *b.labels);
        b.sampling = paths::sample(b.points, *b.labels, b.cell, paths::route(*b.asked, *b.labels), count, false);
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
        density = real_argument(given[1], "density must be a real number");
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

// A BandPath from its state: classify() and bandpath() of the arguments it holds, their
// errors as ValueError("BandPath state: ...").
BandPath bandpath_state(const py::handle& h) {
    if (!PyDict_Check(h.ptr())) {
        if (PyTuple_Check(h.ptr()) && PyTuple_GET_SIZE(h.ptr()) > 0 && PyLong_Check(PyTuple_GET_ITEM(h.ptr(), 0))) {
            bad_state("a state of an earlier version of vorzi holds a sampling but not what made it: make the "
                      "BandPath again with vorzi.bandpath()");
        }
        bad_state("not a dict");
    }
    const py::dict d = py::reinterpret_borrow<py::dict>(h);
    PyObject* version = PyDict_GetItemString(d.ptr(), "version");  // borrowed
    if (version == nullptr || !PyLong_Check(version) || PyBool_Check(version) || PyLong_AsLongLong(version) != state_version) {
        if (PyErr_Occurred()) PyErr_Clear();  // an int beyond long long: not this version either
        bad_state("the version is not one this vorzi reads (5)");
    }
    PyObject* classified = PyDict_GetItemString(d.ptr(), "classify");
    PyObject* arguments = PyDict_GetItemString(d.ptr(), "bandpath");
    if (classified == nullptr || arguments == nullptr || PyDict_GET_SIZE(d.ptr()) != 3) {
        bad_state("the fields must be version, classify and bandpath");
    }
    if (!PyDict_Check(arguments)) bad_state("the arguments of bandpath must be a dict");
    const py::object c = py::cast(classify_state(classified));
    static const char* const names[] = {"density", "npoints", "path", "points"};
    std::vector<PyObject*> args{c.ptr()};
    py::list keys;
    for (const auto& item : py::reinterpret_borrow<py::dict>(arguments)) {
        if (!PyUnicode_Check(item.first.ptr())) bad_state("the arguments of bandpath must be named by str");
        const std::string key = item.first.cast<std::string>();
        if (std::find_if(std::begin(names), std::end(names), [&](const char* n) { return key == n; }) == std::end(names)) {
            bad_state("bandpath has no argument '" + key + "'");
        }
        keys.append(py::str(key));
        args.push_back(item.second.ptr());
    }
    BandPath b;
    try {
        bandpath_call(b, args.data(), 1, py::tuple(keys).ptr());
    } catch (...) {
        restate_error("BandPath state: ");
    }
    return b;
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

// A peer's module for a conversion, imported on call: ImportError naming the extra that
// installs it, chained to the import's own error.
py::module_ peer_module(const char* name, const char* method, const char* peer, const char* extra) {
    try {
        return py::module_::import(name);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        const std::string message = std::string("BandPath.") + method + "() needs " + peer + ", which the extra '" + extra +
                                    "' installs: pip install \"vorzi[" + extra + "]\"";
        py::raise_from(e, PyExc_ImportError, message.c_str());
        throw py::error_already_set();
    }
}

// A writable copy of rows x columns doubles, (rows,) when columns is 0.
py::array_t<double> copied(const double* data, py::ssize_t rows, py::ssize_t columns) {
    py::array_t<double> out = columns == 0 ? py::array_t<double>(rows) : py::array_t<double>({rows, columns});
    if (out.size() > 0) std::memcpy(out.mutable_data(), data, static_cast<std::size_t>(out.size()) * sizeof(double));
    return out;
}

// A label as ASE writes it in a path string: Γ is G and Σ is S (Σ1 S1), as in ASE's own
// tables of the convention.
std::string ase_label(const std::string& label) {
    for (const auto& [greek, latin] : {std::pair<std::string, const char*>{"Γ", "G"}, {"Σ", "S"}}) {
        if (label.compare(0, greek.size(), greek) == 0) return latin + label.substr(greek.size());
    }
    return label;
}

// ASE's BandPath of the same rows: its cell, kpts (copied), every labelled point and the
// sampled path as ASE's path string (labels run together, ',' at a jump). ASE splits that
// string into labels itself, so the string is read back with its parser and must give the
// same labels: ValueError for a label of one's own that it would split, or one whose ASE
// spelling is another label's.
py::object to_ase(const BandPath& b) {
    const py::module_ kpoints = peer_module("ase.dft.kpoints", "to_ase", "ASE", "io");
    const paths::Sampled& s = b.sampled();
    py::dict special;
    std::vector<std::string> spelled;
    for (std::size_t i = 0; i < b.labels->size(); ++i) {
        const std::string label = ase_label((*b.labels)[i]);
        const auto twin = std::find(spelled.begin(), spelled.end(), label);
        if (twin != spelled.end()) {
            throw py::value_error("the points '" + (*b.labels)[static_cast<std::size_t>(twin - spelled.begin())] + "' and '" +
                                  (*b.labels)[i] + "' are both '" + label + "' in ASE: rename the point of one's own");
        }
        spelled.push_back(label);
        special[py::str(label)] = copied(b.points.row(static_cast<Eigen::Index>(i)).data(), 3, 0);
    }
    std::string text;
    py::list segments;
    for (const auto& segment : s.path) {
        if (!text.empty()) text += ',';
        py::list labels;
        for (const std::string& label : segment) {
            text += ase_label(label);
            labels.append(ase_label(label));
        }
        segments.append(labels);
    }
    if (!kpoints.attr("parse_path_string")(text).equal(segments)) {
        // ASE starts a label at each upper-case letter, and at a lower-case one only at the
        // start of a segment: the first label of the path that is not its kind names the fault.
        std::string odd;
        for (const auto& segment : s.path) {
            for (const std::string& label : segment) {
                bool plain = label[0] >= 'A' && label[0] <= 'Z';
                for (std::size_t i = 1; i < label.size(); ++i) plain = plain && !(label[i] >= 'A' && label[i] <= 'Z');
                if (!plain && odd.empty() && ase_label(label) == label) odd = label;
            }
        }
        throw py::value_error("ASE would not read '" + odd + "' as one label in the path '" + text +
                              "': name a point of one's own by an upper-case letter and then lower-case letters or digits");
    }
    return kpoints.attr("BandPath")(py::arg("cell") = copied(b.cell.data(), 3, 3),
                                    py::arg("kpts") = copied(s.kpts.data(), s.kpts.rows(), 3),
                                    py::arg("special_points") = special, py::arg("path") = text);
}

// pymatgen's line-mode Kpoints of the path, the same lines, labels, points per line and
// comment as vasp() writes.
py::object to_pymatgen(const BandPath& b) {
    const py::module_ inputs = peer_module("pymatgen.io.vasp.inputs", "to_pymatgen", "pymatgen", "pymatgen");
    const paths::Sampled& s = b.sampled();
    py::list kpts, labels;
    for (std::size_t g = 0; g < s.path.size(); ++g) {
        const auto& rows = s.vertex_rows[g];
        for (std::size_t v = 0; v + 1 < rows.size(); ++v) {
            for (const std::size_t end : {v, v + 1}) {
                kpts.append(float_list(s.kpts.row(static_cast<Eigen::Index>(rows[end])).data(), 3));
                labels.append(paths::ascii_label(s.path[g][end]));
            }
        }
    }
    const py::object kpoints = inputs.attr("Kpoints");
    return kpoints(py::arg("comment") = comment(b), py::arg("num_kpts") = paths::points_per_line(s),
                   py::arg("style") = kpoints.attr("supported_modes").attr("Line_mode"), py::arg("kpts") = kpts,
                   py::arg("coord_type") = "Reciprocal", py::arg("labels") = labels);
}

}  // namespace

void bind_paths(py::module_& m) {
    m.def("path", [](Guarded<float> p0) { return path_strings(p0.value); },
          "The band path of the variant code, as the convention gives it: its segments, each a "
          "list of labels of labels(code), a jump between two segments; the plane lattices' codes "
          "100-104 give theirs; [] for the fallback." R"doc(

Parameters
----------
code : float
    arg0: the variant code, read as by labels; 100-104 for the plane lattices.

Returns
-------
list of list of str
    The segments, each a list of labels of labels(code) (the plane lattices'
    own labels for 100-104); [] for the fallback.

Raises
------
TypeError
    For another number of arguments, a keyword argument, or an argument that is no
    number (str, None, complex, a list).

Examples
--------
>>> import vorzi
>>> vorzi.path(0)
[['Γ', 'X', 'M', 'Γ', 'R', 'X'], ['M', 'R']]
>>> vorzi.path(103)
[['Γ', 'M', 'K', 'Γ']]
>>> vorzi.path(99)
[])doc");

    py::class_<BandPath> cls(m, "BandPath",
                             "A band path sampled in a classified cell; made by bandpath(). Immutable; "
                             "pickled by value; == compares every field bit for bit." R"doc(

Its arrays (kpts, x, ticks) are read-only views of the arrays it holds; len(bp) is the
number of rows. A pickled state is checked field by field when it is loaded.

Parameters
----------
None
    BandPath() is refused: bandpath() makes them.

Returns
-------
BandPath
    What bandpath() returns.

Raises
------
TypeError
    BandPath() itself, or BandPath.__new__ without a state; a subclass (the type is
    final).
ValueError
    BandPath.__new__(BandPath, state) for a forged or damaged state.

Examples
--------
>>> import pickle
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> len(bp), bp.kpts.shape, bp.kpts.flags.writeable
(12, (12, 3), False)
>>> pickle.loads(pickle.dumps(bp)) == bp
True)doc",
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
            return py::cast(bandpath_state(args[0]));
        },
        "Made by vorzi.bandpath(); BandPath.__new__(BandPath, state) makes one from a pickled state, checked.");
    cls.def("__getstate__", &path_state,
            "The state a BandPath pickles to: the keyword arguments of classify and bandpath that made it.");
    cls.def("__reduce__", [](const py::object& self) {
        return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"),
                              py::make_tuple(py::type::of(self), path_state(self)));
    });
    cls
        .def_property_readonly("variant", [](const BandPath& b) { return b.variant; }, "The variant, e.g. 'FCC'." R"doc(

Parameters
----------
None

Returns
-------
str
    The classification's variant.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.variant
'CUB')doc")
        .def_property_readonly("code", [](const BandPath& b) { return b.code; }, "The variant code: 0-24 (100-104 for a plane lattice), 200-228 for the hpkot convention, 300-321 for bc." R"doc(

Parameters
----------
None

Returns
-------
int
    The classification's code.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.code
0)doc")
        .def_property_readonly("spacegroup", [](const BandPath& b) { return b.spacegroup; },
                               "The space group number of the classification, None without atoms." R"doc(

Parameters
----------
None

Returns
-------
int or None
    1-230 with atoms.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.spacegroup is None
True)doc")
        .def_property_readonly("layergroup", [](const BandPath& b) { return b.layergroup; },
                               "The layer group number of a two-dimensional classification with atoms, else None." R"doc(

Parameters
----------
None

Returns
-------
int or None
    1-80 for a layer with atoms.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.layergroup is None
True)doc")
        .def_property_readonly("cell", [](const BandPath& b) { return b.cell; },
                               "float64 (3, 3): the cell (rows) whose reciprocal basis kpts are fractions of." R"doc(

Parameters
----------
None

Returns
-------
numpy.ndarray
    float64, shape (3, 3): the classification's cell.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.cell.tolist()[0]
[1.0, 0.0, 0.0])doc")
        .def_property_readonly("path", [](const BandPath& b) { return b.sampled().path; },
                               "The segments sampled, each a list of labels, a jump between two; lines between one place skipped." R"doc(

Parameters
----------
None

Returns
-------
list of list of str
    The segments, each a list of labels.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.path
[['Γ', 'X', 'M', 'Γ', 'R', 'X'], ['M', 'R']])doc")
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
                               "float64 (3,), in the reciprocal basis of cell." R"doc(

Parameters
----------
None

Returns
-------
dict of str to numpy.ndarray
    Each point float64, shape (3,).

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.special_points['R'].tolist()
[0.5, 0.5, 0.5])doc")
        .def_property_readonly("kpts",
                               [](const py::object& self) {
                                   const paths::Points& k = held(self).sampling.kpts;
                                   return view(self, k.data(), k.rows(), 3);
                               },
                               "float64 (N, 3), read-only: the sampled path, fractions of the reciprocal basis of cell, "
                               "in double from the classification's points." R"doc(

Parameters
----------
None

Returns
-------
numpy.ndarray
    float64, shape (len(bp), 3), read-only; bp.kpts.base is bp.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.kpts[:3].tolist()
[[0.0, 0.0, 0.0], [0.0, 0.25, 0.0], [0.0, 0.5, 0.0]])doc")
        .def_property_readonly("x",
                               [](const py::object& self) {
                                   const auto& x = held(self).sampling.x;
                                   return view(self, x.data(), static_cast<py::ssize_t>(x.size()), 0);
                               },
                               "float64 (N,), read-only: cumulative Cartesian distance along the path, 2 pi "
                               "included; equal at both sides of a jump." R"doc(

Parameters
----------
None

Returns
-------
numpy.ndarray
    float64, shape (len(bp),), read-only, in the units of 2 pi / length.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> np.round(bp.x[:3], 6).tolist()
[0.0, 1.570796, 3.141593])doc")
        .def_property_readonly("ticks",
                               [](const py::object& self) {
                                   const std::vector<double>& t = held(self).sampled().ticks;
                                   return view(self, t.data(), static_cast<py::ssize_t>(t.size()), 0);
                               },
                               "float64, read-only: the positions of the labelled points on x." R"doc(

Parameters
----------
None

Returns
-------
numpy.ndarray
    float64, shape (len(tick_labels),), read-only.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> np.round(bp.ticks, 4).tolist()
[0.0, 3.1416, 6.2832, 10.7261, 16.1675, 20.6103, 23.7519])doc")
        .def_property_readonly("tick_labels", [](const BandPath& b) { return b.sampled().tick_labels; },
                               "The label of each tick; 'X|M' where a jump joins two labels." R"doc(

Parameters
----------
None

Returns
-------
list of str
    One label per tick, Unicode.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.tick_labels
['Γ', 'X', 'M', 'Γ', 'R', 'X|M', 'R'])doc")
        .def_property_readonly("latex_tick_labels",
                               [](const BandPath& b) {
                                   std::vector<std::string> out;
                                   out.reserve(b.sampled().tick_labels.size());
                                   for (const std::string& tick : b.sampled().tick_labels) out.push_back(latex_tick(tick));
                                   return out;
                               },
                               "The tick labels in TeX for a plot: '$\\Gamma$', '$\\Sigma_1$', '$\\mathrm{X}$', "
                               "'$\\mathrm{K}|\\mathrm{U}$'." R"doc(

Parameters
----------
None

Returns
-------
list of str
    One TeX label per tick, for matplotlib.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.latex_tick_labels[-2:]
['$\\mathrm{X}|\\mathrm{M}$', '$\\mathrm{R}$'])doc")
        .def_property_readonly("kpt_labels", &kpt_labels,
                               "The label of each row of kpts: the vertex's label, '' between vertices." R"doc(

Parameters
----------
None

Returns
-------
list of str
    One label per row of kpts.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.kpt_labels[:4]
['Γ', '', 'X', 'M'])doc")
        .def_property_readonly("density", [](const BandPath& b) { return b.density; },
                               "The density the path was sampled at; None when npoints was given." R"doc(

Parameters
----------
None

Returns
-------
float or None
    The density given (20 by default), or None.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
>>> bp.density is None, vorzi.bandpath(vorzi.classify(np.eye(3))).density
(True, 20.0))doc")
        .def("__len__", [](const BandPath& b) { return b.sampling.kpts.rows(); })
        .def("vasp", &vasp_text, py::arg("mode") = "line", py::kw_only(), py::arg("cartesian") = false,
             "A VASP KPOINTS file. mode='line' (the default): line mode, one line per pair of vertices, "
             "labels after '!' with Γ written \\Gamma and Σ \\Sigma; one points-per-line number for all "
             "lines: the most rows that one line has in the sampling, both ends counted. mode='explicit': "
             "every row of kpts with weight 1, the vertices' labels after the weight. Reciprocal "
             "coordinates; cartesian=True: Cartesian, k inv(cell)^T in 1/length without 2 pi, the unit "
             "VASP reads for a scale factor of 1." R"doc(

Parameters
----------
mode : {'line', 'explicit'}, default 'line'
    Line mode, or every row of kpts.
cartesian : bool, default False
    Cartesian coordinates (1/length, without 2 pi) instead of reciprocal ones.

Returns
-------
str
    The KPOINTS text, ASCII, 12 digits after the point.

Raises
------
ValueError
    For a mode that is neither 'line' nor 'explicit'.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> print(bp.vasp()[:200])
vorzi FCC band path \Gamma-X-W-K-\Gamma-L-U-W-L-K|U-X
5
Line-mode
Reciprocal
    0.000000000000    0.000000000000    0.000000000000 ! \Gamma
    0.500000000000    0.000000000000    0.500000000000 ! X
<BLANKLINE>
>>> len(bp.vasp('explicit').splitlines())
33)doc")
        .def("vasp_hybrid", &vasp_hybrid, py::arg("ibzkpt_text"), py::arg("splits") = 1,
             "The KPOINTS of a band structure with a hybrid functional or meta-GGA: the k-points of the "
             "IBZKPT text of a previous run with their weights, then every row of kpts with weight 0. "
             "splits > 1 gives a list of that many texts, each with all the IBZKPT's k-points and a "
             "consecutive part of kpts. ValueError naming the line where the IBZKPT text is not an "
             "explicit list in reciprocal coordinates; splits from 1 to len(self)." R"doc(

Parameters
----------
ibzkpt_text : str
    The IBZKPT file of a previous run: an explicit list in reciprocal coordinates.
splits : int, default 1
    How many files: 1 to len(self).

Returns
-------
str or list of str
    One KPOINTS text; with splits > 1, a list of that many.

Raises
------
ValueError
    For a text that is not such a list (the message names its line), or splits
    out of range.
TypeError
    For a text that is no str or splits that is no int.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> ibzkpt = 'mesh\n1\nReciprocal lattice\n  0.0 0.0 0.0  1\n'
>>> parts = bp.vasp_hybrid(ibzkpt, splits=3)
>>> len(parts), parts[0].splitlines()[1]
(3, '11'))doc")
        .def(
            "qe", [](const BandPath& b) { return paths::qe(b.sampled()); },
            "A Quantum ESPRESSO K_POINTS crystal_b block: each vertex weighted with the number of points "
            "to the next vertex (1 before a jump), so that the code's expansion gives kpts." R"doc(

Parameters
----------
None

Returns
-------
str
    The block, ending with a line break.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> print(bp.qe().splitlines()[2])
    0.000000000000    0.000000000000    0.000000000000 4 ! \Gamma)doc")
        .def("castep", &castep_text, py::kw_only(), py::arg("explicit") = false,
             "CASTEP cell-file block: %block spectral_kpoint_path with the vertices, BREAK at a jump "
             "(CASTEP samples the lines at its SPECTRAL_KPOINT_PATH_SPACING); explicit=True: %block "
             "spectral_kpoint_list with every row of kpts, weight 1. Labels after '!', Γ written Gamma." R"doc(

Parameters
----------
explicit : bool, default False
    Every row of kpts (spectral_kpoint_list) instead of the vertices.

Returns
-------
str
    The block, ending with a line break.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> print(bp.castep().splitlines()[1])
%block spectral_kpoint_path
>>> len(bp.castep(explicit=True).splitlines())
33)doc")
        .def(
            "aims", [](const BandPath& b) { return paths::aims(b.sampled(), comment(b)); },
            "FHI-aims control.in lines: one 'output band' per line of the path with its two ends, its "
            "number of rows (both ends counted) and its two labels, Γ written Gamma." R"doc(

Parameters
----------
None

Returns
-------
str
    The lines, ending with a line break.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> print(bp.aims().splitlines()[1])
output band     0.000000000000    0.000000000000    0.000000000000      0.500000000000    0.000000000000    0.500000000000  5  Gamma X)doc")
        .def(
            "abinit", [](const BandPath& b) { return paths::abinit(b.sampled(), comment(b)); },
            "ABINIT input variables: ndtset and one dataset per segment of the path (a jump starts the "
            "next), each with kptopt -(lines), kptbounds (its vertices, labels after '#') and ndivk (the "
            "rows from one vertex to the next), so that the code's expansion gives kpts." R"doc(

Parameters
----------
None

Returns
-------
str
    The variables, ending with a line break.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> bp.abinit().splitlines()[2]
'ndtset 2')doc")
        .def(
            "wannier90", [](const BandPath& b) { return paths::wannier90(b.sampled(), comment(b)); },
            "A Wannier90 begin kpoint_path ... end kpoint_path block: one line per line of the path, each "
            "end as its label (Γ written G) and coordinates." R"doc(

Parameters
----------
None

Returns
-------
str
    The block, ending with a line break.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> print(bp.wannier90().splitlines()[2])
G     0.000000000000    0.000000000000    0.000000000000   X     0.500000000000    0.000000000000    0.500000000000)doc")
        .def(
            "phonopy", [](const BandPath& b) { return paths::phonopy(b.sampled(), comment(b), b.transformation); },
            "phonopy band.conf settings: BAND (',' at a jump), BAND_LABELS in TeX ($\\Gamma$, "
            "$\\mathrm{X}$), BAND_POINTS (as vasp's points per line) and PRIMITIVE_AXES. For a primitive "
            "cell PRIMITIVE_AXES is the identity and the coordinates are fractions of the reciprocal basis "
            "of cell, phonopy's unit cell; for a cell of n > 1 lattice points (a conventional cell, a "
            "supercell) PRIMITIVE_AXES is the matrix M from cell to the classification's primitive cell "
            "as phonopy reads it, (a_p b_p c_p) = (a b c) M with the vectors as columns, in exact "
            "fractions, and the coordinates are fractions of the primitive cell's reciprocal basis." R"doc(

Parameters
----------
None

Returns
-------
str
    The settings, ending with a line break.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> print(bp.phonopy().splitlines()[2])
PRIMITIVE_AXES = 1 0 0  0 1 0  0 0 1)doc")
        .def("as_dict", &as_dict,
             "Everything as plain lists, floats, ints and strings (JSON-serialisable): variant, code, "
             "spacegroup, layergroup, cell, special_points, path, density, kpts, x, ticks, tick_labels, kpt_labels." R"doc(

Parameters
----------
None

Returns
-------
dict
    Plain values only: json.dumps takes it as it is.

Raises
------
None
    A BandPath is always whole (bandpath() or a checked pickled state make it), so reading
    it cannot fail.

Examples
--------
>>> import vorzi
>>> c = vorzi.classify([[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]])
>>> bp = vorzi.bandpath(c, npoints=30)
>>> import json
>>> d = json.loads(json.dumps(bp.as_dict()))
>>> d['variant'], len(d['kpts']), d['tick_labels'][:3]
('FCC', 30, ['Γ', 'X', 'W']))doc")
        .def("__repr__", [](const BandPath& b) { return repr(b); })
        .def("to_ase", &to_ase,
             "ASE's band path of the same k-points, for ASE's calculators and its plots.\n\n"
             "Parameters\n----------\nNone\n\n"
             "Returns\n-------\nase.dft.kpoints.BandPath\n"
             "    The cell, a copy of kpts, every labelled point (special_points) and the sampled path as\n"
             "    ASE's path string (labels run together, ',' at a jump). Γ is written G and Σ S, as ASE's\n"
             "    own tables of the convention write them; every other label is kept. ASE finds the\n"
             "    vertices in kpts again for its distance axis (get_linear_kpoint_axis): a line sampled\n"
             "    by its two ends alone reads to it as a jump.\n\n"
             "Raises\n------\nImportError\n    Without ASE, which the io extra installs: pip install \"vorzi[io]\".\n"
             "ValueError\n    For a point of one's own that ASE's path string would not read as one label (ASE\n"
             "    starts a label at each upper-case letter), or whose ASE spelling is another label's.\n\n"
             "Examples\n--------\n"
             ">>> import vorzi\n"
             ">>> fcc = [[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]]\n"
             ">>> band = vorzi.bandpath(vorzi.classify(fcc))\n"
             ">>> path = band.to_ase()\n"
             ">>> path.path\n"
             "'GXWKGLUWLK,UX'\n"
             ">>> len(path.kpts) == len(band)\n"
             "True\n")
        .def("to_pymatgen", &to_pymatgen,
             "pymatgen's line-mode KPOINTS of the path (pymatgen.io.vasp.inputs.Kpoints), for pymatgen's\n"
             "VASP input sets.\n\n"
             "Parameters\n----------\nNone\n\n"
             "Returns\n-------\npymatgen.io.vasp.inputs.Kpoints\n"
             "    Line mode in reciprocal coordinates: the two ends of each line of the path, a jump\n"
             "    between two lines that do not meet, their labels as vasp() writes them (Γ as \\Gamma,\n"
             "    Σ as \\Sigma), the points per line of vasp() and its comment. str() of it is a KPOINTS\n"
             "    file that Kpoints.from_str reads back.\n\n"
             "Raises\n------\nImportError\n    Without pymatgen, which the pymatgen extra installs: "
             "pip install \"vorzi[pymatgen]\".\n\n"
             "Examples\n--------\n"
             ">>> import vorzi\n"
             ">>> fcc = [[0, 2.715, 2.715], [2.715, 0, 2.715], [2.715, 2.715, 0]]\n"
             ">>> kpoints = vorzi.bandpath(vorzi.classify(fcc)).to_pymatgen()\n"
             ">>> kpoints.style.name, kpoints.labels[:4]\n"
             "('Line_mode', ['\\\\Gamma', 'X', 'X', 'W'])\n")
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
                           "variant or a spelling of one (G, Gamma)." R"doc(

Parameters
----------
c : Classification
    What classify() returned for the cell the path is sampled in.
density : float, optional
    Rows per unit of inverse length, 2 pi included (ASE's unit); finite and positive.
    Default 20 when npoints is not given either.
npoints : int, optional
    Exactly this many rows: at least the number of vertices (each visit counted), at
    most 10,000,000.
path : str or list of list of str, optional
    A path of one's own in the variant's labels (and those of points):
    'G-X-W|L-G', or [['Γ', 'X', 'W'], ['L', 'Γ']].
points : mapping of str to three numbers, optional
    Labelled points of one's own for path, in fractions of the reciprocal basis of
    c.cell, each within 1e6.

Returns
-------
BandPath
    The sampled path, its distance axis, ticks and labels, and its text formats.

Raises
------
TypeError
    For a c that is no Classification, or a path or points of the wrong types.
ValueError
    For a density that is not finite and positive, npoints below the vertex count,
    both given, a label that is neither the variant's nor one of points, a label of
    points that spells one of the variant's or is not a letter followed by letters or
    digits (at most 16), a point beyond 1e6, or a path with no line of any length.

Examples
--------
>>> import numpy as np
>>> import vorzi
>>> c = vorzi.classify(3.0 * np.eye(3))
>>> bp = vorzi.bandpath(c, npoints=12)
>>> bp
BandPath(variant='CUB', path='Γ-X-M-Γ-R-X|M-R', npoints=12, length=7.91731)
>>> bp.tick_labels
['Γ', 'X', 'M', 'Γ', 'R', 'X|M', 'R']
>>> mine = vorzi.bandpath(c, path="G-A-R", points={"A": (0.25, 0.5, 0)}, npoints=9)
>>> mine.kpts[4].tolist(), mine.kpt_labels[4]
([0.25, 0.5, 0.0], 'A'))doc" "\n"};
    const py::object function = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&def, m.ptr(), m.attr("__name__").ptr()));
    if (!function) throw py::error_already_set();
    m.attr("bandpath") = function;
}

}  // namespace vorzi
