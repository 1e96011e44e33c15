// classify_many: many cells or many structures at once, on threads of its own.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <Eigen/Dense>


#include "../crystal/crystal.h"
#include "../kpoints/kpoints.h"
#include "../lattice/lattice.h"
#include "../plane/plane.h"
#include "bindings.h"
#include "classification.h"
#include "layers.h"
#include "record.h"
#include "structures.h"
#include "symmetry_search.h"
#include "workers.h"

namespace py = pybind11;

namespace vorzi {


namespace {

// classify_many's docstring (numpydoc), the same text as its stub's.
constexpr const char* classify_many_doc = R"doc(classify() of many cells or many structures at once, spread over threads of its own.

    Parameters
    ----------
    cells : array_like of shape (m, 3, 3), or a list or tuple of structures
        Bare lattices, rows the lattice vectors as for classify; or structures, each
        one classify takes in place of a cell: an ASE Atoms, a pymatgen Structure or
        spglib's tuple (cell, positions, numbers[, magmoms]), read with its own
        magnetic moments, and an ASE Atoms with one non-periodic axis as a slab. A list
        or tuple whose first item is a structure holds structures; anything else is
        cells. An empty list gives [].
    tol : float, optional
        classify's tol, a relative strain in (0, 0.1] (default 1e-4).
    symprec : float or None, optional
        classify's symprec for structures (default 1e-5; None for the default); cells
        do not use it.
    threads : int or None, optional
        How many threads share the work: at least 1, or None (the default) for the
        number of cores this process may use, len(os.sched_getaffinity(0)); never more
        than the items, and fewer than 2048 cells are classified on the calling thread.
        The results are the same bits for any number.
    on_error : {'raise', 'none'}, optional
        For structures: 'raise' (the default) raises for the first structure that
        cannot be classified; 'none' gives None in its place. A cell that cannot be
        classified gets code -1 either way.
    convention : {'sc', 'hpkot', 'bc'}, optional
        For structures: classify's convention (default 'sc'). Cells give the default
        convention's codes and rows only (ValueError for another).
    time_reversal : bool, optional
        For structures: classify's time_reversal (default True).

    Returns
    -------
    tuple of (numpy.ndarray, numpy.ndarray), or list of Classification
        For cells: the codes, int32 (m,), and the rows, float32 (m, 6), ready for
        kpstack; a cell that cannot be classified gets code -1 and the row
        (-1, nan, nan, nan, nan, nan). For structures: a list of what
        classify(structure, tol=tol, symprec=symprec) gives for each, in order.

    Raises
    ------
    ValueError
        "structure i: ..." for the first structure i that cannot be classified, with
        classify's ValueError as its cause; cells of another shape; tol, symprec or
        threads out of range, or on_error neither 'raise' nor 'none'.
    TypeError
        An item that is no structure, or one whose entries are no real numbers
        ("structure i: ..."); cells that are no real numbers; threads neither None nor
        an integer.
    KeyboardInterrupt
        On SIGINT (Ctrl-C) during the call: within a few milliseconds once the
        structures in progress are done; no thread is left running.

    Examples
    --------
    >>> import numpy as np
    >>> import vorzi
    >>> codes, rows = vorzi.classify_many(np.array([np.eye(3), [[0, 1, 1], [1, 0, 1], [1, 1, 0]]]))
    >>> codes.tolist()
    [0, 1]
    >>> fcc = 5.43 / 2 * np.array([[0, 1, 1], [1, 0, 1], [1, 1, 0]])
    >>> structures = [(fcc, [[0, 0, 0], [0.25, 0.25, 0.25]], [14, 14]),
    ...               (4.1 * np.eye(3), [[0, 0, 0], [0.5, 0.5, 0.5]], [55, 17]),
    ...               (4.1 * np.eye(3), [[0, 0, 0], [0, 0, 1e-9]], [1, 1])]
    >>> found = vorzi.classify_many(structures, threads=2, on_error="none")
    >>> [(c.spacegroup, c.variant) if c is not None else None for c in found]
    [(227, 'FCC'), (221, 'CUB'), None])doc";

// ---- classify_many ---------------------------------------------------------------------
// Two forms: an (m, 3, 3) array of bare cells gives (codes, rows), with the lattice's
// classification of each cell in plain C++; a list or tuple of structures gives one
// Classification per structure, each what classify(structure) gives. Both spread their
// items over threads of their own (module/workers.h) and stop on a signal.

// Below this many cells the array is classified on the calling thread: starting and
// joining threads would cost more than they save.
constexpr py::ssize_t cells_per_thread_min = 2048;
// The threads take the cells in blocks of this many, each block from the next free one.
constexpr py::ssize_t cells_per_block = 1024;

using Cells = py::detail::unchecked_reference<double, 3>;

// classify_many's loop over the cells [begin, end): the code and row of each, code -1 and
// the row (-1, nan, ...) where the lattice is refused. Plain C++, without the GIL.
void classify_cells(const Cells& in, double tol, std::int32_t* code, float* row, py::ssize_t begin, py::ssize_t end) {
    for (py::ssize_t k = begin; k < end; ++k) {
        lattice::Mat3 cell;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) cell(i, j) = in(k, i, j);
        }
        lattice::Result r;
        float* out = row + 6 * k;
        if (lattice::classify(cell, tol, r) == lattice::Status::ok) {
            code[k] = r.code;
            for (int i = 0; i < 6; ++i) out[i] = r.row[static_cast<std::size_t>(i)];
        } else {
            code[k] = -1;
            out[0] = -1.0f;
            for (int i = 1; i < 6; ++i) out[i] = std::numeric_limits<float>::quiet_NaN();
        }
    }
}

py::tuple classify_cells_of(const py::handle& cells, double tol, std::size_t threads) {
    const RealArray a = real_array(cells, "cells");
    if (a.ndim() != 3 || a.shape(1) != 3 || a.shape(2) != 3) {
        throw py::value_error("cells must have shape (m, 3, 3), got " + shape_text(a));
    }
    const py::ssize_t count = a.shape(0);
    py::array_t<std::int32_t> codes(count);
    py::array_t<float> rows({count, py::ssize_t{6}});
    const Cells in = a.unchecked<3>();
    std::int32_t* code = codes.mutable_data();
    float* row = rows.mutable_data();
    if (count < cells_per_thread_min) {
        py::gil_scoped_release unlocked;
        classify_cells(in, tol, code, row, 0, count);
    } else {
        const py::ssize_t blocks = (count + cells_per_block - 1) / cells_per_block;
        std::atomic<py::ssize_t> next{0};
        run_threads(std::min<std::size_t>(threads, static_cast<std::size_t>(blocks)), [&](const std::atomic<bool>& stop) {
            for (py::ssize_t b; !stop && (b = next.fetch_add(1)) < blocks;) {
                classify_cells(in, tol, code, row, b * cells_per_block, std::min(count, (b + 1) * cells_per_block));
            }
        });
    }
    return py::make_tuple(codes, rows);
}

// What classify_many does with a structure it cannot classify.
enum class OnError { raise, none };

OnError read_on_error(const py::handle& on_error) {
    if (!PyUnicode_Check(on_error.ptr())) {
        throw py::type_error(std::string("on_error must be 'raise' or 'none', not ") + Py_TYPE(on_error.ptr())->tp_name);
    }
    const std::string s = on_error.cast<std::string>();
    if (s == "raise") return OnError::raise;
    if (s == "none") return OnError::none;
    throw py::value_error("on_error must be 'raise' or 'none', got " + py::repr(on_error).cast<std::string>());
}

// Whether an exception is a ValueError (a structure classify refuses). With the GIL held.
bool is_value_error(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const py::value_error&) {
        return true;
    } catch (py::error_already_set& x) {
        return x.matches(PyExc_ValueError);
    } catch (...) {
        return false;
    }
}

// Raises the error of structure `index`: a ValueError or TypeError again with the index in
// front of its message ("structure 3: ..."), the original chained as its cause; any other
// error (MemoryError, KeyboardInterrupt) as it is. With the GIL held.
[[noreturn]] void raise_for(std::size_t index, const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (py::builtin_exception& x) {
        x.set_error();
    } catch (py::error_already_set& x) {
        x.restore();
    }
    py::error_already_set original;
    PyObject* type = original.matches(PyExc_ValueError) ? PyExc_ValueError
                     : original.matches(PyExc_TypeError) ? PyExc_TypeError
                                                         : nullptr;
    if (type == nullptr) throw original;
    const std::string text = "structure " + std::to_string(index) + ": " + py::str(original.value()).cast<std::string>();
    py::raise_from(original, type, text.c_str());
    throw py::error_already_set();
}

// classify(structure) of many structures, results and errors in their places. A
// structure goes through four steps, those of classify: converted from its object, and
// searched, with the GIL held (structures with one non-periodic axis are classified whole
// in the first step, as slabs); prepared for the search and finished after it in plain
// C++, which threads run without the GIL.
class Structures {
  public:
    // One structure on its way, and the steps it has been through.
    enum class Stage { taken, converted, prepared, searched, done };  // done: classified, or its error kept
    struct Slot {
        std::size_t index = 0;
        Stage stage = Stage::taken;
        std::optional<Structure> structure;
        CrystalSearch search;
    };

    Structures(std::vector<py::object> items, std::vector<StructureKind> kinds, double tol, double symprec,
               OnError on_error)
        : items_(std::move(items)), kinds_(std::move(kinds)), tol_(tol), symprec_(symprec), on_error_(on_error),
          results_(items_.size()), errors_(items_.size()), limit_(items_.size()) {}

    // The next structures not yet taken, in order: a share of those left for one of
    // `takers` threads (their count over 2 takers, from 1 to at most `most`), so that the
    // shares shrink towards the end; none once an error that will be raised stands
    // before them.
    void take(std::size_t takers, std::size_t most, std::vector<Slot>& out) {
        out.clear();
        std::size_t first = next_.load();
        std::size_t count = 0;
        do {
            const std::size_t left = first < items_.size() ? items_.size() - first : 0;
            count = std::clamp<std::size_t>(left / (2 * takers), 1, most);
        } while (!next_.compare_exchange_weak(first, first + count));
        for (std::size_t i = first; i < first + count && i < items_.size() && i < limit_.load(); ++i) {
            out.emplace_back().index = i;
        }
    }

    // Each step runs on a structure that has been through the step before it, and not
    // beyond an error to be raised. With the GIL held.
    void convert(Slot& x) {
        step(x, Stage::taken, [&] {
            x.structure = read_structure_object(items_[x.index], kinds_[x.index]);
            if (const std::optional<int> axis = own_aperiodic_axis(*x.structure)) {
                results_[x.index] = classify_structure_plane(*x.structure, *axis, tol_, symprec_);
                return Stage::done;
            }
            return Stage::converted;
        });
    }
    void prepare(Slot& x) {
        step(x, Stage::converted, [&] {
            prepare_crystal(*x.structure, symprec_, x.search);
            return Stage::prepared;
        });
    }
    // With the GIL held.
    void search(Slot& x) {
        step(x, Stage::prepared, [&] {
            search_crystal_of(x.search, symprec_);
            return Stage::searched;
        });
    }
    void finish(Slot& x) {
        step(x, Stage::searched, [&] {
            results_[x.index] = finish_crystal(*x.structure, x.search, tol_, symprec_, convention_, time_reversal_);
            return Stage::done;
        });
    }

    // The list of results, None for those refused; or the first error to be raised.
    // With the GIL held.
    py::list results() {
        const std::size_t limit = limit_.load();
        if (limit < items_.size()) raise_for(limit, errors_[limit]);
        py::list out(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (results_[i]) {
                out[i] = py::reinterpret_steal<py::object>(owner_of(std::make_unique<Classification>(std::move(*results_[i]))));
            } else {
                out[i] = py::none();
            }
        }
        return out;
    }

  private:
    // A step from stage `from`, its error kept in the structure's place. Errors in the
    // plain C++ steps are the binding library's C++ exceptions, never Python's.
    template <class Step>
    void step(Slot& x, Stage from, Step run) {
        if (x.stage != from || x.index >= limit_.load()) return;
        try {
            x.stage = run();
        } catch (...) {
            x.stage = Stage::done;
            errors_[x.index] = std::current_exception();
            if (on_error_ == OnError::raise || !is_value_error(errors_[x.index])) {
                // raised: no structure after this one is started
                std::size_t limit = limit_.load();
                while (x.index < limit && !limit_.compare_exchange_weak(limit, x.index)) {}
            }
        }
    }

    std::vector<py::object> items_;
    std::vector<StructureKind> kinds_;
    double tol_, symprec_;

  public:
    Convention convention_ = Convention::sc;
    bool time_reversal_ = true;

  private:
    OnError on_error_;
    std::vector<std::optional<Classification>> results_;
    std::vector<std::exception_ptr> errors_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> limit_;  // the first structure whose error is raised; size() for none
};

// The most structures a thread takes at a time: its GIL is taken once for their searches
// and the conversion of the next ones, and released once for their plain C++ steps. Few
// long turns with the GIL cost less than many short ones (the threads wait for it less
// often, and its work runs with warmer caches).
constexpr std::size_t structures_per_batch = 16;

py::list classify_structures(const py::sequence& seq, double tol, double symprec, std::size_t threads, OnError on_error,
                             Convention convention, bool time_reversal) {
    std::vector<py::object> items;
    std::vector<StructureKind> kinds;
    const std::size_t count = seq.size();
    items.reserve(count);
    kinds.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(seq[i]);
        kinds.push_back(structure_kind(items.back()));
        if (kinds.back() == StructureKind::none) {
            throw py::type_error("structure " + std::to_string(i) + ": not a structure (an ASE Atoms, a pymatgen "
                                 "Structure or a tuple (cell, positions, numbers[, magmoms])) but " +
                                 Py_TYPE(items.back().ptr())->tp_name);
        }
    }
    Structures work(std::move(items), std::move(kinds), tol, symprec, on_error);
    work.convention_ = convention;
    work.time_reversal_ = time_reversal;
    using Slots = std::vector<Structures::Slot>;
    if (count == 1) {  // on the calling thread, as classify
        Slots one;
        work.take(1, 1, one);
        work.convert(one[0]);
        work.prepare(one[0]);
        work.search(one[0]);
        work.finish(one[0]);
        return work.results();
    }
    // One thread too is one of our own: Python code run on the calling thread would raise
    // a signal's KeyboardInterrupt wherever it stands (inside a conversion, as another
    // error), where the calling thread waiting for ours raises it alone.
    const std::size_t n = std::min(threads, count);
    run_threads(n, [&](const std::atomic<bool>& stop) {
        py::gil_scoped_acquire locked;
        // taken: converted, then prepared; searched: searched, then finished. The loops
        // give up their batch when stop is set (the results are not used then).
        Slots taken, searched;
        work.take(n, structures_per_batch, taken);
        for (auto& x : taken) work.convert(x);
        while (!taken.empty() || !searched.empty()) {
            {
                py::gil_scoped_release unlocked;
                for (auto& x : searched) work.finish(x);
                for (auto& x : taken) work.prepare(x);
            }
            searched.swap(taken);
            taken.clear();
            if (stop) break;
            for (auto& x : searched) {
                if (stop) break;
                work.search(x);
            }
            work.take(n, structures_per_batch, taken);
            for (auto& x : taken) {
                if (stop) break;
                work.convert(x);
            }
        }
        forget_this_thread();
    });
    return work.results();
}

}  // namespace

void bind_classify_many(py::module_& m) {
    m.def(
        "classify_many",
        [](const py::object& cells, double tol, const py::object& symprec, const py::object& threads,
           const py::object& on_error, const py::object& convention, bool time_reversal) -> py::object {
            check_tol(tol);
            const Convention chosen = convention_argument(convention);
            const double crystal_symprec = symprec_argument(symprec);
            const std::size_t workers = thread_count(threads);
            const OnError errors = read_on_error(on_error);
            if (py::isinstance<py::list>(cells) || py::isinstance<py::tuple>(cells)) {
                // a sequence of structures, known by its first item; anything else is cells
                const py::sequence seq = py::reinterpret_borrow<py::sequence>(cells);
                if (seq.size() == 0) return py::list();
                if (structure_kind(seq[0]) != StructureKind::none) {
                    return classify_structures(seq, tol, crystal_symprec, workers, errors, chosen, time_reversal);
                }
                // one spglib tuple, its numbers one-dimensional (three cells have two)
                if (structure_kind(cells) == StructureKind::spglib_tuple && dimensions(seq[2]) == 1) {
                    throw py::type_error("classify_many takes a list of structures: give one structure to classify");
                }
            } else if (!py::detail::npy_api::get().PyArray_Check_(cells.ptr()) &&
                       structure_kind(cells) != StructureKind::none) {
                throw py::type_error("classify_many takes a list of structures: give one structure to classify");
            }
            if (chosen != Convention::sc) {
                throw py::value_error("cells give the default convention's codes and rows; classify each cell with "
                                      "convention='" + std::string(convention_name(chosen)) + "', or give structures");
            }
            return classify_cells_of(cells, tol, workers);
        },
        py::arg("cells"), py::kw_only(), py::arg("tol") = default_tol, py::arg("symprec") = default_symprec,
        py::arg("threads") = py::none(), py::arg("on_error") = "raise", py::arg("convention") = "sc",
        py::arg("time_reversal") = true,
        classify_many_doc);
}

}  // namespace vorzi
