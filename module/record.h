// The parts of classify's record shared by its sources: the record of a classified
// lattice (record.cpp), and a Classification's repr, equality and checked state
// (state.cpp). Call with the GIL held.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "../lattice/lattice.h"
#include "classification.h"

namespace vorzi {

// ---- record.cpp ---------------------------------------------------------------------
pybind11::object to_array(const Matrix3& m);

// The proper rotation closest to the one carrying the standard cell onto primitive (rows):
// primitive ~ standard @ rotation.T.
Matrix3 best_rotation(const Matrix3& standard, const Matrix3& primitive);

using B = lattice::Bravais;
// The Bravais lattice of each variant code, in code order.
extern const B bravais_of_code[25];
// The names of a Bravais lattice's parameters, in the order of Classification.parameters.
const std::vector<std::string>& parameter_names(B b);
// A parameter of a result by its name.
double& parameter(lattice::Result& r, const std::string& name);
std::vector<std::pair<std::string, double>> parameters_of(const lattice::Result& r);
// labels(code), made once per code.
const std::vector<std::string>& labels_of(int code);
// The variant's points in the reciprocal basis of the cell to_cell @ primitive, evaluated
// in double (kp_into_double) from the result's code, bravais and double parameters.
Points points_of(const lattice::Result& r, const IntMatrix3& to_cell);
// kp's float32 points of a row in the same basis: what records held before their points
// were evaluated in double (a state's points are accepted in either form).
Points float32_points_of(const std::array<float, 6>& row, const IntMatrix3& to_cell);

// The record of a classified lattice, filled into c (a new record). to_cell: cell ==
// to_cell @ primitive.
void fill_record(Classification& c, const lattice::Result& r, const Matrix3& cell, const Matrix3& primitive,
                 const IntMatrix3& to_cell, double tol);
Classification record(const lattice::Result& r, const Matrix3& cell, const Matrix3& primitive,
                      const IntMatrix3& to_cell, double tol);

// A ValueError with the lattice library's message for a refused cell.
[[noreturn]] void refuse(lattice::Status s);

// classify() of a bare cell.
void classify_lattice_into(Classification& c, const Matrix3& cell, double tol);
Classification classify_lattice(const Matrix3& cell, double tol);

// ---- state.cpp ----------------------------------------------------------------------
std::string repr(const Classification& c);
bool same(const Classification& x, const Classification& y);
// The arguments of classify that give a record: its cell, tol, symprec and pbc, and the
// atoms where it has them.
struct ClassifyInputs {
    Matrix3 cell;
    double tol = 0.0;
    std::optional<double> symprec;
    std::array<bool, 3> pbc{{true, true, true}};
    std::shared_ptr<const ClassifiedAtoms> atoms;
    std::string convention = "sc";
    bool time_reversal = true;
};
ClassifyInputs inputs_of(const Classification& c);
// In a handler: the error being handled as a state's loading raises it, a ValueError
// named by prefix ("BandPath state: ") for the TypeErrors and ValueErrors of the
// functions that make the object again; any other error as it is.
[[noreturn]] void restate_error(const char* prefix);
// The inputs as classify's keyword arguments, a dict ("cell", "tol", and "symprec",
// "pbc", "positions", "numbers", "magmoms", "convention", "time_reversal" where they are
// not classify's defaults).
pybind11::dict inputs_state(const ClassifyInputs& in);
// classify() of such a dict: its record, or ValueError("Classification state: ...")
// where classify refuses the arguments or the dict holds anything else.
Classification classify_state(const pybind11::handle& arguments);
// The pickled state: {"version": 5, "classify": inputs_state(...)}.
pybind11::dict state(const Classification& c);
// A record from a state: classify() of the state's arguments (or of the cell, tol and pbc
// of a bare lattice's state of version 4 or before, which must then hold that record).
Classification from_state(const pybind11::handle& s);
// A ValueError unless symprec is finite and positive.
void check_symprec(double v);

// ---- classify.cpp -------------------------------------------------------------------
// classify() of its arguments (None where not given; tol a number), with its checks and errors.
Classification classify_arguments(const pybind11::handle& cell, const pybind11::handle& positions,
                                  const pybind11::handle& numbers, double tol, const pybind11::handle& symprec,
                                  const pybind11::handle& pbc, const pybind11::handle& magmoms,
                                  const pybind11::handle& convention, bool time_reversal);
// NumPy's own reading of obj as an array (None for nullptr dtype: the dtype it finds),
// with NumPy's PyArray_FromAny flags; a TypeError naming the argument where it cannot.
pybind11::array from_any(const pybind11::handle& obj, PyObject* dtype, int flags, const char* name);
// A ValueError unless tol is in (0, 0.1].
void check_tol(double tol);
// An array's shape as text, "(3, 4)".
std::string shape_text(const pybind11::array& a);

}  // namespace vorzi
