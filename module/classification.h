// The result of classify(): a lattice in the convention's standard setting, as held by the
// Python type vorzi.Classification. Immutable once built.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

namespace vorzi {

using Matrix3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;         // rows are vectors
using IntMatrix3 = Eigen::Matrix<std::int64_t, 3, 3, Eigen::RowMajor>;
using Points = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;

// The atoms classify was given, as it read them: what a record of a crystal keeps so that
// its pickled state is classify's arguments, classified again on loading.
struct ClassifiedAtoms {
    std::vector<std::array<double, 3>> positions;  // fractions of the cell's rows
    std::vector<std::int64_t> numbers;             // the species as labels (distinct numbers, distinct labels)
    Eigen::MatrixXd moments;                       // n x 0 (none), n x 1 (collinear) or n x 3
};

struct Classification {
    int code = -1;                     // variant code 0-24; 100-104 in two dimensions
    std::string variant;               // "ORCF1"
    std::string bravais;               // "oF"
    // The standard setting's lattice parameters, lengths in the cell's unit and angles in
    // degrees, in the order a, b, c, alpha, beta, gamma (only those the lattice has).
    std::vector<std::pair<std::string, double>> parameters;
    std::array<float, 6> row{};        // p0 ... p5 for kp
    Matrix3 cell;                      // the caller's cell, rows
    Matrix3 primitive;                 // the standard primitive cell in the caller's frame
    Matrix3 rotation;                  // proper: primitive == standard @ rotation.T
    IntMatrix3 transformation;         // cell == transformation @ primitive
    Points points;                     // kp's points in the reciprocal basis of cell
    std::vector<std::string> labels;   // labels(code)
    std::optional<int> spacegroup;     // with atoms only
    double tol = 0.0;
    std::optional<double> symprec;
    std::optional<double> strain;      // with atoms: the cell's largest strain from the ideal one
    // Two-dimensional classifications (module/layers.cpp): the periodic axes, one false,
    // and the layer group with atoms.
    std::array<bool, 3> pbc{{true, true, true}};
    std::optional<int> layergroup;
    // With atoms: the atoms classified (shared by the BandPaths made from the record).
    std::shared_ptr<const ClassifiedAtoms> atoms;
    // The convention: "sc" (Setyawan-Curtarolo: code 0-24 or 100-104, row kp's, its
    // published path), "hpkot" (code 200-228) or "bc" (code 300-321); the others carry
    // their own path, which may depend on time reversal, and no row (zeros).
    std::string convention = "sc";
    bool time_reversal = true;
    std::vector<std::vector<std::string>> path;  // empty for "sc"
};

}  // namespace vorzi
