// Cubic and tetragonal variants: CUB, FCC, BCC, TET, BCT1, BCT2.
// Points follow the published tables, in their order.
#include "../kpoints.h"

namespace kpoints {

// clang-format off

// CUB: simple cubic.
KPointList cubic() {
    return {
        {0.0f,  0.0f,  0.0f},   // Γ
        {0.0f,  0.5f,  0.0f},   // X
        {0.5f,  0.5f,  0.5f},   // R
        {0.5f,  0.5f,  0.0f},   // M
    };
}

// FCC: face-centred cubic.
KPointList fcc() {
    return {
        {0.0f,    0.0f,    0.0f},     // Γ
        {0.375f,  0.375f,  0.75f},    // K
        {0.5f,    0.5f,    0.5f},     // L
        {0.625f,  0.25f,   0.625f},   // U
        {0.5f,    0.25f,   0.75f},    // W
        {0.5f,    0.0f,    0.5f},     // X
    };
}

// BCC: body-centred cubic.
KPointList bcc() {
    return {
        {0.0f,   0.0f,   0.0f},    // Γ
        {0.5f,  -0.5f,   0.5f},    // H
        {0.25f,  0.25f,  0.25f},   // P
        {0.0f,   0.0f,   0.5f},    // N
    };
}

// TET: simple tetragonal.
KPointList tet() {
    return {
        {0.0f,  0.0f,  0.0f},   // Γ
        {0.5f,  0.5f,  0.5f},   // A
        {0.5f,  0.5f,  0.0f},   // M
        {0.0f,  0.5f,  0.5f},   // R
        {0.0f,  0.5f,  0.0f},   // X
        {0.0f,  0.0f,  0.5f},   // Z
    };
}

// BCT1: body-centred tetragonal, c < a. eta = (1 + c^2/a^2)/4.
KPointList bctet1(float c, float a) {
    const double cd = c, ad = a;  // widened exactly
    const double c2 = cd * cd, a2 = ad * ad;
    const float eta = static_cast<float>((c2 / a2 + 1.0) * 0.25);  // in double, rounded once
    return {
        { 0.0f,   0.0f,          0.0f},    // Γ
        {-0.5f,   0.5f,          0.5f},    // M
        { 0.0f,   0.5f,          0.0f},    // N
        { 0.25f,  0.25f,         0.25f},   // P
        { 0.0f,   0.0f,          0.5f},    // X
        { eta,    eta,          -eta},     // Z
        {-eta,    1.0f - eta,    eta},     // Z1
    };
}

// BCT2: body-centred tetragonal, c > a. eta = (1 + a^2/c^2)/4, zeta = a^2/(2c^2).
KPointList bctet2(float c, float a) {
    const double cd = c, ad = a;  // widened exactly
    const double c2 = cd * cd, a2 = ad * ad;
    const float eta  = static_cast<float>((a2 / c2 + 1.0) * 0.25);  // in double, rounded once
    const float zeta = static_cast<float>(a2 / (c2 + c2));          // in double, rounded once
    return {
        { 0.0f,    0.0f,          0.0f},    // Γ
        { 0.0f,    0.5f,          0.0f},    // N
        { 0.25f,   0.25f,         0.25f},   // P
        {-eta,     eta,           eta},     // Σ
        { eta,     1.0f - eta,   -eta},     // Σ1
        { 0.0f,    0.0f,          0.5f},    // X
        {-zeta,    zeta,          0.5f},    // Y
        { 0.5f,    0.5f,         -zeta},    // Y1
        { 0.5f,    0.5f,         -0.5f},    // Z
    };
}

// clang-format on

}  // namespace kpoints
