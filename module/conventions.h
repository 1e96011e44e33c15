// The conventions beside the default one in the module: classify's convention keyword, and
// a Setyawan-Curtarolo record carried into another convention, from the crystal's
// dataset or (a bare lattice) from the symmorphic group of its holohedry.
#pragma once

#include <optional>
#include <string>

#include <pybind11/pybind11.h>

#include "../crystal/crystal.h"
#include "classification.h"

namespace vorzi {

struct Structure;
struct CrystalSearch;

enum class Convention { sc, hpkot, bc };

// classify's convention argument: "sc", "hpkot" or "bc" (ValueError otherwise).
Convention convention_argument(const pybind11::handle& convention);
const char* convention_name(Convention c);

// The record of a crystal in the convention, from the default convention's outcome.
// Plain C++ (no Python); ValueError where the convention's rule refuses the crystal.
Classification convention_record(Convention convention, bool time_reversal, const Structure& s,
                                 const CrystalSearch& w, const crystal::Outcome& o, double tol, double symprec);

// A bare lattice's record (c, in the default convention) carried into the convention: the
// lattice's symmorphic group with one atom at the origin. With the GIL held.
Classification lattice_in_convention(const Classification& c, Convention convention, bool time_reversal);

// The state of a record of a convention beside the default one checked (c filled from a
// state up to its points): ValueError naming the field that no classification gives.
void check_convention_state(Classification& c, const pybind11::handle& points);

}  // namespace vorzi
