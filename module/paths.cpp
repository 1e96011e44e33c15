// path, bandpath, brillouin_zone and the BandPath type.
#include "bindings.h"

namespace vorzi {

void bind_paths(pybind11::module_&) {}

}  // namespace vorzi
