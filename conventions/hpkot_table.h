// The table of the first convention (hpkot_table.cpp): one entry per extended Bravais
// lattice, its rows as the paper writes them.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace conventions {

struct HpkotPoint {
    const char* label;
    std::array<const char*, 3> coordinates;  // formulas
};

struct HpkotEntry {
    const char* name;                                       // "oF1"
    std::vector<std::pair<const char*, const char*>> parameters;  // name, formula, in order
    std::vector<HpkotPoint> points;
    std::vector<std::pair<const char*, const char*>> path;  // lines, in order
};

// In the order cP1 cP2 cF1 cF2 cI1 tP1 tI1 tI2 oP1 oF1 oF2 oF3 oI1 oI2 oI3 oC1 oC2 oA1 oA2
// hP1 hP2 hR1 hR2 mP1 mC1 mC2 mC3 aP2 aP3: the entry's index is its code's row.
const std::vector<HpkotEntry>& hpkot_table();

}  // namespace conventions
