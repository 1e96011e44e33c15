// A table row as the published tables print it: the point's label, then k1, k2, k3.
// Each table function lays out its rows once; its point list, its buffer form and its
// label list are all read from those rows, so they cannot drift apart.
#pragma once

#include <array>
#include <cstddef>

#include "../kpoints.h"

namespace kpoints {

struct Row {
    const char* label;
    float k1, k2, k3;
};

template <std::size_t N>
using Rows = std::array<Row, N>;

// The points of the rows, in order, in one allocation of exactly N points.
template <std::size_t N>
KPointList points(const Rows<N>& rows) {
    KPointList out(N);
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = {rows[i].k1, rows[i].k2, rows[i].k3};
    }
    return out;
}

// The points of the rows, in order, written to out as k1, k2, k3 of each point in turn
// (3 N floats, no allocation); returns N.
template <std::size_t N>
std::size_t write(const Rows<N>& rows, float* out) {
    for (std::size_t i = 0; i < N; ++i) {
        out[3 * i + 0] = rows[i].k1;
        out[3 * i + 1] = rows[i].k2;
        out[3 * i + 2] = rows[i].k3;
    }
    return N;
}

// The labels of the rows, in order.
template <std::size_t N>
LabelList names(const Rows<N>& rows) {
    LabelList out(N);
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = rows[i].label;
    }
    return out;
}

}  // namespace kpoints
