// A table row as the published tables print it: the point's label, then k1, k2, k3.
// Each table function lays out its rows once; its point list and its label list are
// both read from those rows, so the two cannot drift apart.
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
