// High-symmetry k-points of the first Brillouin zone, after the variant tables of
// W. Setyawan and S. Curtarolo, Comput. Mater. Sci. 49, 299 (2010).
//
// Shared types, the entry functions and every table function. Coordinates are
// float32 fractions of the reciprocal basis of the variant's standard primitive
// cell; derived parameters are formed in double or in float exactly as each table
// source states, so results are reproducible bit for bit.
#pragma once

#include <array>
#include <cfloat>
#include <limits>
#include <vector>

#include <Eigen/Core>

// The results are defined by IEEE single and double arithmetic evaluated in the
// written order; neither excess precision nor value-changing optimisations may apply.
#if defined(__FAST_MATH__)
#error "kpoints must not be built with -ffast-math: results are defined bit for bit"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "kpoints needs FLT_EVAL_METHOD == 0 (no excess precision in float and double arithmetic)"
#endif
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "kpoints needs IEEE 754 float and double");

namespace kpoints {

using KPoint = std::array<float, 3>;           // (k1, k2, k3)
using KPointList = std::vector<KPoint>;        // a variant's points, in table order
using KPointArray20 = std::array<KPoint, 20>;  // the points, then (+0, +0, +0) up to 20
using KPointMatrix = Eigen::Matrix<float, 3, 20>;               // column i is point i
using LatticeRow = Eigen::Matrix<float, 1, 6>;                  // p0 ... p5
using LatticeRows = Eigen::Matrix<float, Eigen::Dynamic, 6>;    // one p0 ... p5 per row
using LabelList = std::vector<const char*>;   // a variant's point labels (UTF-8), in table order

// Entry functions. p0 is the variant code (truncated toward zero), p1..p3 the lengths
// a, b, c, p4 the rhombohedral and p5 the monoclinic angle, both in degrees.
KPointList kp(float p0, float p1, float p2, float p3, float p4, float p5);
KPointArray20 kpuni(float p0, float p1, float p2, float p3, float p4, float p5);
KPointMatrix kpeuni(LatticeRow row);
std::vector<KPointMatrix> kps(LatticeRows rows);
KPointList default_zeros();

// The labels of the points that kp returns for p0, in the same order ("" for each
// point of the fallback list).
LabelList labels(float p0);
// kpeuni of every row, written to out: row i's 3x20 column-major matrix at out + 60 i.
// out must hold 60 * rows.rows() floats.
void kpstack(const LatticeRows& rows, float* out);

// Cubic and tetragonal.
KPointList cubic();
KPointList fcc();
KPointList bcc();
KPointList tet();
KPointList bctet1(float c, float a);
KPointList bctet2(float c, float a);

// Orthorhombic.
KPointList orc();
KPointList orcf1(float a, float b, float c);
KPointList orcf2(float a, float b, float c);
KPointList orcf3(float a, float b, float c);
KPointList orci(float a, float b, float c);
KPointList orcc(float a, float b, float c);

// Hexagonal, rhombohedral and triclinic; alpha in radians.
KPointList hex();
KPointList rhl1(float alpha);
KPointList rhl2(float alpha);
KPointList tria();
KPointList trib();

// Monoclinic; alpha in radians.
KPointList mcl(float b, float c, float alpha);
KPointList mclc1(float a, float b, float c, float alpha);
KPointList mclc2(float a, float b, float c, float alpha);
KPointList mclc3(float a, float b, float c, float alpha);
KPointList mclc4(float a, float b, float c, float alpha);
KPointList mclc5(float a, float b, float c, float alpha);

// The labels of each table, in table order.
LabelList cubic_labels();
LabelList fcc_labels();
LabelList bcc_labels();
LabelList tet_labels();
LabelList bctet1_labels();
LabelList bctet2_labels();
LabelList orc_labels();
LabelList orcf1_labels();
LabelList orcf2_labels();
LabelList orcf3_labels();
LabelList orci_labels();
LabelList orcc_labels();
LabelList hex_labels();
LabelList rhl1_labels();
LabelList rhl2_labels();
LabelList tria_labels();
LabelList trib_labels();
LabelList mcl_labels();
LabelList mclc1_labels();
LabelList mclc2_labels();
LabelList mclc3_labels();
LabelList mclc4_labels();
LabelList mclc5_labels();

}  // namespace kpoints
