// Orthorhombic variants: ORC, ORCF1, ORCF2, ORCF3, ORCI, ORCC.
// Points follow the published tables, in their order. Squares are formed in double
// (exact); each parameter is evaluated in double in the order written and rounded once.
#include "../kpoints.h"

namespace kpoints {

// clang-format off

// ORC: simple orthorhombic.
KPointList orc() {
    return {
        {0.0f,  0.0f,  0.0f},   // Γ
        {0.5f,  0.5f,  0.5f},   // R
        {0.5f,  0.5f,  0.0f},   // S
        {0.0f,  0.5f,  0.5f},   // T
        {0.5f,  0.0f,  0.5f},   // U
        {0.5f,  0.0f,  0.0f},   // X
        {0.0f,  0.5f,  0.0f},   // Y
        {0.0f,  0.0f,  0.5f},   // Z
    };
}

// ORCF1 (1/a^2 > 1/b^2 + 1/c^2) and ORCF3 (equality) share one table:
// zeta = (1 + a^2/b^2 - a^2/c^2)/4, eta = (1 + a^2/b^2 + a^2/c^2)/4.
static KPointList orcf13(float a, float b, float c) {
    const double ad = a, bd = b, cd = c;  // widened exactly
    const double a2 = ad * ad, b2 = bd * bd, c2 = cd * cd;
    const double s = 1.0 + a2 / b2;  // kept in double
    const double t = a2 / c2;
    const float zeta = static_cast<float>((s - t) * 0.25);
    const float eta  = static_cast<float>((s + t) * 0.25);
    return {
        {0.0f,  0.0f,          0.0f},          // Γ
        {0.5f,  zeta + 0.5f,   zeta},          // A
        {0.5f,  0.5f - zeta,   1.0f - zeta},   // A1
        {0.5f,  0.5f,          0.5f},          // L
        {1.0f,  0.5f,          0.5f},          // T
        {0.0f,  eta,           eta},           // X
        {1.0f,  1.0f - eta,    1.0f - eta},    // X1
        {0.5f,  0.0f,          0.5f},          // Y
        {0.5f,  0.5f,          0.0f},          // Z
    };
}

// ORCF1: face-centred orthorhombic, 1/a^2 > 1/b^2 + 1/c^2.
KPointList orcf1(float a, float b, float c) { return orcf13(a, b, c); }

// ORCF3: face-centred orthorhombic, 1/a^2 = 1/b^2 + 1/c^2 (the ORCF1 table).
KPointList orcf3(float a, float b, float c) { return orcf13(a, b, c); }

// ORCF2: face-centred orthorhombic, 1/a^2 < 1/b^2 + 1/c^2.
// phi = (1 + c^2/b^2 - c^2/a^2)/4, eta = (1 + a^2/b^2 - a^2/c^2)/4,
// delta = (1 + b^2/a^2 - b^2/c^2)/4.
KPointList orcf2(float a, float b, float c) {
    const double ad = a, bd = b, cd = c;  // widened exactly
    const double a2 = ad * ad, b2 = bd * bd, c2 = cd * cd;
    const float phi   = static_cast<float>(((c2 / b2 + 1.0) - c2 / a2) * 0.25);
    const float eta   = static_cast<float>(((a2 / b2 + 1.0) - a2 / c2) * 0.25);
    const float delta = static_cast<float>(((b2 / a2 + 1.0) - b2 / c2) * 0.25);
    return {
        {0.0f,           0.0f,          0.0f},           // Γ
        {0.5f,           0.5f - eta,    1.0f - eta},     // C
        {0.5f,           eta + 0.5f,    eta},            // C1
        {0.5f - delta,   0.5f,          1.0f - delta},   // D
        {delta + 0.5f,   0.5f,          delta},          // D1
        {0.5f,           0.5f,          0.5f},           // L
        {1.0f - phi,     0.5f - phi,    0.5f},           // H
        {phi,            phi + 0.5f,    0.5f},           // H1
        {0.0f,           0.5f,          0.5f},           // X
        {0.5f,           0.0f,          0.5f},           // Y
        {0.5f,           0.5f,          0.0f},           // Z
    };
}

// ORCI: body-centred orthorhombic.
// zeta = (1 + a^2/c^2)/4, eta = (1 + b^2/c^2)/4, delta = (b^2 - a^2)/(4c^2),
// mu = (a^2 + b^2)/(4c^2).
KPointList orci(float a, float b, float c) {
    const double ad = a, bd = b, cd = c;  // widened exactly
    const double a2 = ad * ad, b2 = bd * bd, c2 = cd * cd;
    const double c4 = c2 * 4.0;  // exact
    const float zeta  = static_cast<float>((a2 / c2 + 1.0) * 0.25);
    const float eta   = static_cast<float>((b2 / c2 + 1.0) * 0.25);
    const float delta = static_cast<float>((b2 - a2) / c4);
    const float mu    = static_cast<float>((a2 + b2) / c4);
    return {
        { 0.0f,           0.0f,            0.0f},            // Γ
        {-mu,             mu,              0.5f - delta},    // L
        { mu,            -mu,              delta + 0.5f},    // L1
        { 0.5f - delta,   delta + 0.5f,   -mu},              // L2
        { 0.0f,           0.5f,            0.0f},            // R
        { 0.5f,           0.0f,            0.0f},            // S
        { 0.0f,           0.0f,            0.5f},            // T
        { 0.25f,          0.25f,           0.25f},           // W
        {-zeta,           zeta,            zeta},            // X
        { zeta,           1.0f - zeta,    -zeta},            // X1
        { eta,           -eta,             eta},             // Y
        { 1.0f - eta,     eta,            -eta},             // Y1
        { 0.5f,           0.5f,           -0.5f},            // Z
    };
}

// ORCC: C-centred orthorhombic. zeta = (1 + a^2/b^2)/4; c does not enter.
KPointList orcc(float a, float b, float /*c*/) {
    const double ad = a, bd = b;  // widened exactly
    const double a2 = ad * ad, b2 = bd * bd;
    const float zeta = static_cast<float>((a2 / b2 + 1.0) * 0.25);
    return {
        { 0.0f,    0.0f,          0.0f},   // Γ
        { zeta,    zeta,          0.5f},   // A
        {-zeta,    1.0f - zeta,   0.5f},   // A1
        { 0.0f,    0.5f,          0.5f},   // R
        { 0.0f,    0.5f,          0.0f},   // S
        {-0.5f,    0.5f,          0.5f},   // T
        { zeta,    zeta,          0.0f},   // X
        {-zeta,    1.0f - zeta,   0.0f},   // X1
        {-0.5f,    0.5f,          0.0f},   // Y
        { 0.0f,    0.0f,          0.5f},   // Z
    };
}

// clang-format on

}  // namespace kpoints
