// Hexagonal, rhombohedral and triclinic variants: HEX, RHL1, RHL2, TRI1a/TRI2a, TRI1b/TRI2b.
// Points follow the published tables, in their order.
#include "../kpoints.h"

#include <cmath>

namespace kpoints {

// nu = 3/4 - eta/2 in double from the float32 eta, rounded once.
static float rhl_nu(float eta) {
    const double etad = eta;
    return static_cast<float>(0.75 - etad * 0.5);
}

// clang-format off

// HEX: hexagonal.
KPointList hex() {
    constexpr float third = 1.0f / 3.0f;  // the float32 nearest to 1/3, bits 0x3EAAAAAB
    return {
        {0.0f,   0.0f,   0.0f},   // Γ
        {0.0f,   0.0f,   0.5f},   // A
        {third,  third,  0.5f},   // H
        {third,  third,  0.0f},   // K
        {0.5f,   0.0f,   0.5f},   // L
        {0.5f,   0.0f,   0.0f},   // M
    };
}

// RHL1: rhombohedral, alpha < 90 degrees.
// eta = (1 + 4 cos alpha)/(2 + 4 cos alpha), nu = 3/4 - eta/2.
KPointList rhl1(float alpha) {
    const float t = 4.0f * std::cos(alpha);       // single-precision cosine; the product is exact
    const float eta = (t + 1.0f) / (t + 2.0f);    // in float
    const float nu = rhl_nu(eta);
    return {
        {0.0f,         0.0f,         0.0f},          // Γ
        {eta,          0.5f,         1.0f - eta},    // B
        {0.5f,         1.0f - eta,   eta - 1.0f},    // B1
        {0.5f,         0.5f,         0.0f},          // F
        {0.5f,         0.0f,         0.0f},          // L
        {0.0f,         0.0f,        -0.5f},          // L1
        {eta,          nu,           nu},            // P
        {1.0f - nu,    1.0f - nu,    1.0f - eta},    // P1
        {nu,           nu,           eta - 1.0f},    // P2
        {1.0f - nu,    nu,           0.0f},          // Q
        {nu,           0.0f,        -nu},            // X
        {0.5f,         0.5f,         0.5f},          // Z
    };
}

// RHL2: rhombohedral, alpha > 90 degrees.
// eta = 1/(2 tan^2(alpha/2)), nu = 3/4 - eta/2.
KPointList rhl2(float alpha) {
    const double alphad = alpha;
    const double t = std::tan(alphad / 2.0);                       // double-precision tangent
    const float eta = static_cast<float>(1.0 / (t * t + t * t));   // in double, rounded once
    const float nu = rhl_nu(eta);
    return {
        {0.0f,          0.0f,          0.0f},          // Γ
        {0.5f,         -0.5f,          0.0f},          // F
        {0.5f,          0.0f,          0.0f},          // L
        {1.0f - nu,    -nu,            1.0f - nu},     // P
        {nu,            nu - 1.0f,     nu - 1.0f},     // P1
        {eta,           eta,           eta},           // Q
        {1.0f - eta,   -eta,          -eta},           // Q1
        {0.5f,         -0.5f,          0.5f},          // Z
    };
}

// TRI1a (k_alpha, k_beta, k_gamma > 90) and TRI2a (k_gamma = 90): triclinic.
KPointList tria() {
    return {
        {0.0f,  0.0f,  0.0f},   // Γ
        {0.5f,  0.5f,  0.0f},   // L
        {0.0f,  0.5f,  0.5f},   // M
        {0.5f,  0.0f,  0.5f},   // N
        {0.5f,  0.5f,  0.5f},   // R
        {0.5f,  0.0f,  0.0f},   // X
        {0.0f,  0.5f,  0.0f},   // Y
        {0.0f,  0.0f,  0.5f},   // Z
    };
}

// TRI1b (k_alpha, k_beta, k_gamma < 90) and TRI2b (k_gamma = 90): triclinic.
KPointList trib() {
    return {
        { 0.0f,   0.0f,   0.0f},   // Γ
        { 0.5f,  -0.5f,   0.0f},   // L
        { 0.0f,   0.0f,   0.5f},   // M
        {-0.5f,  -0.5f,   0.5f},   // N
        { 0.0f,  -0.5f,   0.5f},   // R
        { 0.0f,  -0.5f,   0.0f},   // X
        { 0.5f,   0.0f,   0.0f},   // Y
        {-0.5f,   0.0f,   0.5f},   // Z
    };
}

// clang-format on

}  // namespace kpoints
