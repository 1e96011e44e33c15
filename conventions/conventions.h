// The conventions beside the default one: the paths of Hinuma, Pizzi, Kumagai, Oba and
// Tanaka (Comput. Mater. Sci. 128, 140 (2017)), by their extended Bravais lattices, and the
// tables of Bradley and Cracknell (The Mathematical Theory of Symmetry in Solids, 1972).
// Each is a table of data, one row per point as the source writes it, and a small rule that
// picks its entry from the crystal's space group and its standardized conventional cell.
// Everything else (reduction, symmetry search, the setting in the caller's cell, the zone,
// the sampling) is shared with the default convention. Geometry in double, no Python.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

namespace conventions {

using Mat3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;  // rows are vectors
using Vec3 = Eigen::Matrix<double, 1, 3>;

// What a rule is given: the crystal's conventional cell in the standard setting of its
// space group (rows a, b, c, metric idealized by the crystal's symmetry), as the symmetry
// search standardizes it; the group's number (for a bare lattice, the symmorphic group of
// the lattice's holohedry stands for it); whether time reversal is a symmetry of the bands.
struct Standard {
    Mat3 conventional;
    int number = 0;
    bool time_reversal = true;
};

// A rule's answer: the lattice type, the primitive cell its points refer to (primitive rows
// = to_primitive @ conventional rows; a rational matrix, |det| = 1 / lattice points of the
// conventional cell, which may also carry a change of the conventional cell the source
// asks for), its points (labels as the source writes them, Unicode; fractions of the
// reciprocal basis of that primitive cell) and its suggested path (segments of labels).
struct Choice {
    int code = -1;             // the type's code: 200 + row for the first convention, 300 + row for the second
    std::string variant;       // "cF2"
    std::string bravais;       // "cF"
    Eigen::Matrix3d to_primitive = Eigen::Matrix3d::Identity();
    // The conventional cell the points' formulas read (rows): the given one after the
    // change the source asks for (an order of the axes, a sign), to_primitive's first factor.
    Mat3 conventional = Mat3::Identity();
    std::vector<std::string> labels;
    std::vector<Vec3> points;
    std::vector<std::vector<std::string>> path;
};

// The two rules. false with a one-sentence reason in error where the input is outside the
// rule's domain (a number from 1 to 230 with a cell that is not its lattice's).
bool hpkot(const Standard& s, Choice& out, std::string& error);
bool bradley_cracknell(const Standard& s, Choice& out, std::string& error);

// The name and the labels (unprimed, in table order) of a type by its code, for checking
// a sampled path's state; false for a code the convention does not have.
bool hpkot_type(int code, std::string& name, std::vector<std::string>& labels);
bool bradley_cracknell_type(int code, std::string& name, std::vector<std::string>& labels);

// The centring of a space group's standard setting: 'P', 'A', 'C', 'F', 'I' or 'R'
// (rhombohedral, hexagonal axes, obverse), and the rows of its primitive cell in the
// conventional rows, as the first convention takes them.
char centring(int number);
Eigen::Matrix3d centring_matrix(char centring);

// The first convention's extended Bravais lattices: 29, code 200 + row; the name of a row.
constexpr int hpkot_types = 29;
const char* hpkot_name(int row);

}  // namespace conventions
