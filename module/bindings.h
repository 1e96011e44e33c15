// The parts of the module vorzi beyond the point tables, each bound from its own source.
#pragma once

#include <pybind11/pybind11.h>

namespace vorzi {

// classify, classify_many and the Classification result type.
void bind_classify(pybind11::module_& m);

// path, bandpath and the BandPath result type.
void bind_paths(pybind11::module_& m);

// brillouin_zone: the first Brillouin zone of a Classification's lattice (zone/).
void bind_zone(pybind11::module_& m);

// Pickling by reference of every function in m's namespace, now or added later; called
// last in the module's initialisation.
void install_pickling(pybind11::module_& m);

}  // namespace vorzi
