// Whether the paths written for AVX2 may be taken. Each is chosen at run time where the
// processor has the instructions, and gives the same bits as the portable path beside it;
// VORZI_NO_AVX2 set to anything but "" or "0" keeps every library on its portable paths
// (the test suite compares the two). The environment is read once per process.
#pragma once

#include <cstdlib>
#include <cstring>

namespace vector_unit {

inline bool avx2_allowed() {
    static const bool allowed = [] {
        const char* v = std::getenv("VORZI_NO_AVX2");
        return v == nullptr || *v == '\0' || std::strcmp(v, "0") == 0;
    }();
    return allowed;
}

}  // namespace vector_unit
