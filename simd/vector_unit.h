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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Whether the AVX2 paths are taken: the processor has AVX2 (and FMA, where asked) and the
// environment allows them. Asked once per process.
inline bool has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return avx2_allowed() && __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

inline bool has_avx2_fma() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return has_avx2() && __builtin_cpu_supports("fma") != 0;
    }();
    return yes;
}
#endif

}  // namespace vector_unit
