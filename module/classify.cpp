// classify, classify_many and the Classification type.
#include "bindings.h"

namespace vorzi {

void bind_classify(pybind11::module_&) {}

}  // namespace vorzi
