// Timing harness for the core: nanoseconds per call of kp and kpeuni for each variant
// code, against the floor, an allocation-free evaluation of the same arithmetic that
// writes the points into a buffer the caller owns.
//
// Input on stdin: one lattice per line, "p0 p1 p2 p3 p4 p5" (decimal or hex floats).
// Output on stdout, tab-separated: "check <code> ok|MISMATCH" for each code, then, once
// every figure has been sampled in rounds,
// "<benchmark> <code> <median ns> <min ns>" for kp, kp_floor, kp_floor_alloc, kpeuni and
// kpeuni_floor.
// Arguments: [repeats, default 9] [milliseconds per sample, default 5].
#include "kpoints.h"

#include <math.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Barriers in the manner of Google Benchmark's DoNotOptimize: the compiler must assume
// that `escape` reads and rewrites its argument and that `use` reads its argument and
// all memory, so inputs cannot be hoisted out of a timing loop and results not dropped.
template <class T>
inline void escape(T& value) {
    asm volatile("" : "+r,m"(value) : : "memory");
}
template <class T>
inline void use(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

// ---------------------------------------------------------------------------------------
// The floor: the core's dispatch and table arithmetic, operation for operation, writing
// float triples into a caller-provided buffer instead of building a list. Benchmark-only;
// main() checks it against kpoints::kp bit for bit before timing anything.
namespace floor {

struct Out {
    float* p;
    int n = 0;
    void operator()(float k1, float k2, float k3) {
        p[3 * n] = k1;
        p[3 * n + 1] = k2;
        p[3 * n + 2] = k3;
        ++n;
    }
};

inline void sin_cos(float alpha, float& s, float& c) {
#if defined(__GLIBC__)
    ::sincosf(alpha, &s, &c);
#elif defined(__APPLE__)
    __sincosf(alpha, &s, &c);
#else
    s = ::sinf(alpha);
    c = ::cosf(alpha);
#endif
}

// clang-format off
inline void cubic(Out& o) {
    o(0.0f, 0.0f, 0.0f); o(0.0f, 0.5f, 0.0f); o(0.5f, 0.5f, 0.5f); o(0.5f, 0.5f, 0.0f);
}
inline void fcc(Out& o) {
    o(0.0f, 0.0f, 0.0f); o(0.375f, 0.375f, 0.75f); o(0.5f, 0.5f, 0.5f);
    o(0.625f, 0.25f, 0.625f); o(0.5f, 0.25f, 0.75f); o(0.5f, 0.0f, 0.5f);
}
inline void bcc(Out& o) {
    o(0.0f, 0.0f, 0.0f); o(0.5f, -0.5f, 0.5f); o(0.25f, 0.25f, 0.25f); o(0.0f, 0.0f, 0.5f);
}
inline void tet(Out& o) {
    o(0.0f, 0.0f, 0.0f); o(0.5f, 0.5f, 0.5f); o(0.5f, 0.5f, 0.0f);
    o(0.0f, 0.5f, 0.5f); o(0.0f, 0.5f, 0.0f); o(0.0f, 0.0f, 0.5f);
}
inline void bctet1(Out& o, float c, float a) {
    const double cd = c, ad = a, c2 = cd * cd, a2 = ad * ad;
    const float eta = static_cast<float>((c2 / a2 + 1.0) * 0.25);
    o(0.0f, 0.0f, 0.0f); o(-0.5f, 0.5f, 0.5f); o(0.0f, 0.5f, 0.0f); o(0.25f, 0.25f, 0.25f);
    o(0.0f, 0.0f, 0.5f); o(eta, eta, -eta); o(-eta, 1.0f - eta, eta);
}
inline void bctet2(Out& o, float c, float a) {
    const double cd = c, ad = a, c2 = cd * cd, a2 = ad * ad;
    const float eta  = static_cast<float>((a2 / c2 + 1.0) * 0.25);
    const float zeta = static_cast<float>(a2 / (c2 + c2));
    o(0.0f, 0.0f, 0.0f); o(0.0f, 0.5f, 0.0f); o(0.25f, 0.25f, 0.25f); o(-eta, eta, eta);
    o(eta, 1.0f - eta, -eta); o(0.0f, 0.0f, 0.5f); o(-zeta, zeta, 0.5f);
    o(0.5f, 0.5f, -zeta); o(0.5f, 0.5f, -0.5f);
}
inline void orc(Out& o) {
    o(0.0f, 0.0f, 0.0f); o(0.5f, 0.5f, 0.5f); o(0.5f, 0.5f, 0.0f); o(0.0f, 0.5f, 0.5f);
    o(0.5f, 0.0f, 0.5f); o(0.5f, 0.0f, 0.0f); o(0.0f, 0.5f, 0.0f); o(0.0f, 0.0f, 0.5f);
}
inline void orcf13(Out& o, float a, float b, float c) {
    const double ad = a, bd = b, cd = c, a2 = ad * ad, b2 = bd * bd, c2 = cd * cd;
    const double s = 1.0 + a2 / b2, t = a2 / c2;
    const float zeta = static_cast<float>((s - t) * 0.25);
    const float eta  = static_cast<float>((s + t) * 0.25);
    o(0.0f, 0.0f, 0.0f); o(0.5f, zeta + 0.5f, zeta); o(0.5f, 0.5f - zeta, 1.0f - zeta);
    o(0.5f, 0.5f, 0.5f); o(1.0f, 0.5f, 0.5f); o(0.0f, eta, eta);
    o(1.0f, 1.0f - eta, 1.0f - eta); o(0.5f, 0.0f, 0.5f); o(0.5f, 0.5f, 0.0f);
}
inline void orcf2(Out& o, float a, float b, float c) {
    const double ad = a, bd = b, cd = c, a2 = ad * ad, b2 = bd * bd, c2 = cd * cd;
    const float phi   = static_cast<float>(((c2 / b2 + 1.0) - c2 / a2) * 0.25);
    const float eta   = static_cast<float>(((a2 / b2 + 1.0) - a2 / c2) * 0.25);
    const float delta = static_cast<float>(((b2 / a2 + 1.0) - b2 / c2) * 0.25);
    o(0.0f, 0.0f, 0.0f); o(0.5f, 0.5f - eta, 1.0f - eta); o(0.5f, eta + 0.5f, eta);
    o(0.5f - delta, 0.5f, 1.0f - delta); o(delta + 0.5f, 0.5f, delta); o(0.5f, 0.5f, 0.5f);
    o(1.0f - phi, 0.5f - phi, 0.5f); o(phi, phi + 0.5f, 0.5f); o(0.0f, 0.5f, 0.5f);
    o(0.5f, 0.0f, 0.5f); o(0.5f, 0.5f, 0.0f);
}
inline void orci(Out& o, float a, float b, float c) {
    const double ad = a, bd = b, cd = c, a2 = ad * ad, b2 = bd * bd, c2 = cd * cd;
    const double c4 = c2 * 4.0;
    const float zeta  = static_cast<float>((a2 / c2 + 1.0) * 0.25);
    const float eta   = static_cast<float>((b2 / c2 + 1.0) * 0.25);
    const float delta = static_cast<float>((b2 - a2) / c4);
    const float mu    = static_cast<float>((a2 + b2) / c4);
    o(0.0f, 0.0f, 0.0f); o(-mu, mu, 0.5f - delta); o(mu, -mu, delta + 0.5f);
    o(0.5f - delta, delta + 0.5f, -mu); o(0.0f, 0.5f, 0.0f); o(0.5f, 0.0f, 0.0f);
    o(0.0f, 0.0f, 0.5f); o(0.25f, 0.25f, 0.25f); o(-zeta, zeta, zeta);
    o(zeta, 1.0f - zeta, -zeta); o(eta, -eta, eta); o(1.0f - eta, eta, -eta);
    o(0.5f, 0.5f, -0.5f);
}
inline void orcc(Out& o, float a, float b) {
    const double ad = a, bd = b, a2 = ad * ad, b2 = bd * bd;
    const float zeta = static_cast<float>((a2 / b2 + 1.0) * 0.25);
    o(0.0f, 0.0f, 0.0f); o(zeta, zeta, 0.5f); o(-zeta, 1.0f - zeta, 0.5f); o(0.0f, 0.5f, 0.5f);
    o(0.0f, 0.5f, 0.0f); o(-0.5f, 0.5f, 0.5f); o(zeta, zeta, 0.0f); o(-zeta, 1.0f - zeta, 0.0f);
    o(-0.5f, 0.5f, 0.0f); o(0.0f, 0.0f, 0.5f);
}
inline void hex(Out& o) {
    constexpr float third = 1.0f / 3.0f;
    o(0.0f, 0.0f, 0.0f); o(0.0f, 0.0f, 0.5f); o(third, third, 0.5f); o(third, third, 0.0f);
    o(0.5f, 0.0f, 0.5f); o(0.5f, 0.0f, 0.0f);
}
inline float rhl_nu(float eta) {
    const double etad = eta;
    return static_cast<float>(0.75 - etad * 0.5);
}
inline void rhl1(Out& o, float alpha) {
    const float t = 4.0f * std::cos(alpha);
    const float eta = (t + 1.0f) / (t + 2.0f);
    const float nu = rhl_nu(eta);
    o(0.0f, 0.0f, 0.0f); o(eta, 0.5f, 1.0f - eta); o(0.5f, 1.0f - eta, eta - 1.0f);
    o(0.5f, 0.5f, 0.0f); o(0.5f, 0.0f, 0.0f); o(0.0f, 0.0f, -0.5f); o(eta, nu, nu);
    o(1.0f - nu, 1.0f - nu, 1.0f - eta); o(nu, nu, eta - 1.0f); o(1.0f - nu, nu, 0.0f);
    o(nu, 0.0f, -nu); o(0.5f, 0.5f, 0.5f);
}
inline void rhl2(Out& o, float alpha) {
    const double alphad = alpha;
    const double t = std::tan(alphad / 2.0);
    const float eta = static_cast<float>(1.0 / (t * t + t * t));
    const float nu = rhl_nu(eta);
    o(0.0f, 0.0f, 0.0f); o(0.5f, -0.5f, 0.0f); o(0.5f, 0.0f, 0.0f);
    o(1.0f - nu, -nu, 1.0f - nu); o(nu, nu - 1.0f, nu - 1.0f); o(eta, eta, eta);
    o(1.0f - eta, -eta, -eta); o(0.5f, -0.5f, 0.5f);
}
inline void mcl(Out& o, float b, float c, float alpha) {
    float s, co;
    sin_cos(alpha, s, co);
    const float  w   = 1.0f - (b * co) / c;
    const double sd  = s, wd = w;
    const double div = sd * sd + sd * sd;
    const float  eta = static_cast<float>(wd / div);
    const float  nu  = 0.5f - ((c * eta) * co) / b;
    o(0.0f, 0.0f, 0.0f); o(0.5f, 0.5f, 0.0f); o(0.0f, 0.5f, 0.5f); o(0.5f, 0.0f, 0.5f);
    o(0.5f, 0.0f, -0.5f); o(0.5f, 0.5f, 0.5f); o(0.0f, eta, 1.0f - nu); o(0.0f, 1.0f - eta, nu);
    o(0.0f, eta, -nu); o(0.5f, eta, 1.0f - nu); o(0.5f, 1.0f - eta, nu); o(0.5f, eta, -nu);
    o(0.0f, 0.5f, 0.0f); o(0.0f, 0.0f, 0.5f); o(0.0f, 0.0f, -0.5f); o(0.5f, 0.0f, 0.0f);
}
inline void mclc12(Out& o, float a, float b, float c, float alpha, bool f3) {
    float s, co;
    sin_cos(alpha, s, co);
    const double ad = a, bd = b, cd = c, sd = s, cosd = co;
    const double S    = sd * sd;
    const float  w    = 2.0f - (b * co) / c;
    const double wd   = w;
    const float  zeta = static_cast<float>(wd / (S * 4.0));
    const float  eta  = (((zeta + zeta) * c) * co) / b + 0.5f;
    const float  psi  = static_cast<float>(0.75 - (ad * ad) / (((bd * bd) * 4.0) * S));
    const double psid = psi;
    const float  phi  = static_cast<float>(((0.75 - psid) * bd * cosd) / cd + psid);
    o(0.0f, 0.0f, 0.0f); o(0.5f, 0.0f, 0.0f); o(0.0f, -0.5f, 0.0f);
    o(1.0f - zeta, 1.0f - zeta, 1.0f - eta); o(zeta, zeta, eta); o(-zeta, -zeta, 1.0f - eta);
    if (f3) o(1.0f - zeta, -zeta, 1.0f - eta);
    o(phi, 1.0f - phi, 0.5f); o(1.0f - phi, phi - 1.0f, 0.5f); o(0.5f, 0.5f, 0.5f);
    o(0.5f, 0.0f, 0.5f); o(1.0f - psi, psi - 1.0f, 0.0f); o(psi, 1.0f - psi, 0.0f);
    o(psi - 1.0f, -psi, 0.0f); o(0.5f, 0.5f, 0.0f); o(-0.5f, -0.5f, 0.0f); o(0.0f, 0.0f, 0.5f);
}
inline void mclc34(Out& o, float a, float b, float c, float alpha) {
    float s, co;
    sin_cos(alpha, s, co);
    const double ad = a, bd = b, sd = s;
    const double A     = ad * ad, B = bd * bd;
    const float  mu    = static_cast<float>((B / A + 1.0) * 0.25);
    const float  n     = (b * c) * co;
    const double nd    = n;
    const float  delta = static_cast<float>(nd / (A + A));
    const float  w     = 1.0f - (b * co) / c;
    const double mud = mu, wd = w;
    const float  zeta  = static_cast<float>((mud - 0.25) + wd / ((sd * sd) * 4.0));
    const float  eta   = (((zeta + zeta) * c) * co) / b + 0.5f;
    const float  phi   = (zeta + 1.0f) - (mu + mu);
    const float  psi   = eta - (delta + delta);
    o(0.0f, 0.0f, 0.0f); o(1.0f - phi, 1.0f - phi, 1.0f - psi); o(phi, phi - 1.0f, psi);
    o(1.0f - phi, -phi, 1.0f - psi); o(zeta, zeta, eta); o(1.0f - zeta, -zeta, 1.0f - eta);
    o(-zeta, -zeta, 1.0f - eta); o(0.5f, -0.5f, 0.5f); o(0.5f, 0.0f, 0.5f); o(0.5f, 0.0f, 0.0f);
    o(0.0f, -0.5f, 0.0f); o(0.5f, -0.5f, 0.0f); o(mu, mu, delta); o(1.0f - mu, -mu, -delta);
    o(-mu, -mu, -delta); o(mu, mu - 1.0f, delta); o(0.0f, 0.0f, 0.5f);
}
inline void mclc5(Out& o, float a, float b, float c, float alpha) {
    float s, co;
    sin_cos(alpha, s, co);
    const double ad = a, bd = b, cd = c, sd = s;
    const double A     = ad * ad, B = bd * bd, Q = sd * sd;
    const float  w     = 1.0f - (b * co) / c;
    const double wd    = w;
    const float  zeta  = static_cast<float>((B / A + wd / Q) * 0.25);
    const float  eta   = (((zeta + zeta) * c) * co) / b + 0.5f;
    const float  h     = eta * 0.5f;
    const float  n     = (b * c) * co;
    const double hd = h, nd = n;
    const float  mu    = static_cast<float>((hd + B / (4.0 * A)) - nd / (A + A));
    const float  nu    = (mu + mu) - zeta;
    const double zetad = zeta;
    const float  rho   = static_cast<float>(1.0 - (zetad * A) / B);
    const float  g     = 4.0f * nu - 1.0f;
    const float  d     = (b + b) * co;
    const double gd = g, dd = d;
    const float  omega = static_cast<float>(((gd - (B * Q) / A) * cd) / dd);
    const float  delta = ((((zeta * c) * co) / b) + omega * 0.5f) - 0.25f;
    o(0.0f, 0.0f, 0.0f); o(nu, nu, omega); o(1.0f - nu, 1.0f - nu, 1.0f - omega);
    o(nu, nu - 1.0f, omega); o(zeta, zeta, eta); o(1.0f - zeta, -zeta, 1.0f - eta);
    o(-zeta, -zeta, 1.0f - eta); o(rho, 1.0f - rho, 0.5f); o(1.0f - rho, rho - 1.0f, 0.5f);
    o(0.5f, 0.5f, 0.5f); o(0.5f, 0.0f, 0.5f); o(0.5f, 0.0f, 0.0f); o(0.0f, -0.5f, 0.0f);
    o(0.5f, -0.5f, 0.0f); o(mu, mu, delta); o(1.0f - mu, -mu, -delta); o(-mu, -mu, -delta);
    o(mu, mu - 1.0f, delta); o(0.0f, 0.0f, 0.5f);
}
inline void tria(Out& o) {
    o(0.0f, 0.0f, 0.0f); o(0.5f, 0.5f, 0.0f); o(0.0f, 0.5f, 0.5f); o(0.5f, 0.0f, 0.5f);
    o(0.5f, 0.5f, 0.5f); o(0.5f, 0.0f, 0.0f); o(0.0f, 0.5f, 0.0f); o(0.0f, 0.0f, 0.5f);
}
inline void trib(Out& o) {
    o(0.0f, 0.0f, 0.0f); o(0.5f, -0.5f, 0.0f); o(0.0f, 0.0f, 0.5f); o(-0.5f, -0.5f, 0.5f);
    o(0.0f, -0.5f, 0.5f); o(0.0f, -0.5f, 0.0f); o(0.5f, 0.0f, 0.0f); o(-0.5f, 0.0f, 0.5f);
}
// clang-format on

inline float radians(float degrees) {
    constexpr float pi_below = 0x1.921fb4p+1f;
    return (degrees * pi_below) / 180.0f;
}

// kp's dispatch over the floor tables; writes the points to out (at least 60 floats)
// and returns their number. Not inlined, so that it is called as kp is.
__attribute__((noinline)) int kp(float p0, float p1, float p2, float p3, float p4, float p5,
                                 float* out) {
    Out o{out};
    const float a = p1, b = p2, c = p3;
    std::int32_t code = INT32_MIN;
    if (p0 >= -2147483648.0f && p0 < 2147483648.0f) code = static_cast<std::int32_t>(p0);
    // clang-format off
    switch (code) {
        case 0:  cubic(o); break;
        case 1:  fcc(o); break;
        case 2:  bcc(o); break;
        case 3:  tet(o); break;
        case 4:  bctet1(o, c, a); break;
        case 5:  bctet2(o, c, a); break;
        case 6:  orc(o); break;
        case 7:  orcf13(o, a, b, c); break;
        case 8:  orcf2(o, a, b, c); break;
        case 9:  orcf13(o, a, b, c); break;
        case 10: orci(o, a, b, c); break;
        case 11: orcc(o, a, b); break;
        case 12: hex(o); break;
        case 13: rhl1(o, radians(p4)); break;
        case 14: rhl2(o, radians(p4)); break;
        case 15: mcl(o, b, c, radians(p5)); break;
        case 16: mclc12(o, a, b, c, radians(p5), false); break;
        case 17: mclc12(o, a, b, c, radians(p5), true); break;
        case 18: mclc34(o, a, b, c, radians(p5)); break;
        case 19: mclc34(o, a, b, c, radians(p5)); break;
        case 20: mclc5(o, a, b, c, radians(p5)); break;
        case 21: tria(o); break;
        case 22: trib(o); break;
        case 23: tria(o); break;
        case 24: trib(o); break;
        default: o(0.0f, 0.0f, 0.0f); o(0.0f, -0.0f, 0.0f); break;
    }
    // clang-format on
    return o.n;
}

// kpeuni's allocation-free counterpart: a zeroed 3x20 matrix, then the points.
__attribute__((noinline)) void kpeuni(const kpoints::LatticeRow& row, kpoints::KPointMatrix& out) {
    out.setZero();
    kp(row(0), row(1), row(2), row(3), row(4), row(5), out.data());
}

}  // namespace floor

// ---------------------------------------------------------------------------------------

static_assert(sizeof(kpoints::KPoint) == 3 * sizeof(float), "a KPoint is three packed floats");

bool same_bits(float x, float y) {
    if (std::isnan(x) && std::isnan(y)) return true;
    std::uint32_t u, v;
    std::memcpy(&u, &x, 4);
    std::memcpy(&v, &y, 4);
    return u == v;
}

// The floor against kp for one code: the given row, then random lengths and angles and a
// few degenerate ones (zero, infinite and NaN lengths, zero angle).
bool floor_matches(const float* row, std::mt19937& rng) {
    std::uniform_real_distribution<float> len(0.1f, 10.0f), ang(1.0f, 179.0f);
    const float special[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-30f, 1e30f};
    for (int trial = 0; trial < 3000; ++trial) {
        float p[6] = {row[0], row[1], row[2], row[3], row[4], row[5]};
        if (trial > 0) {
            for (int j = 1; j < 4; ++j) p[j] = len(rng);
            p[4] = ang(rng);
            p[5] = ang(rng);
            if (trial % 10 == 0) p[1 + rng() % 5] = special[rng() % 7];
        }
        const kpoints::KPointList list = kpoints::kp(p[0], p[1], p[2], p[3], p[4], p[5]);
        float buf[60];
        const int n = floor::kp(p[0], p[1], p[2], p[3], p[4], p[5], buf);
        if (static_cast<std::size_t>(n) != list.size()) return false;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                if (!same_bits(list[i][k], buf[3 * i + k])) return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// One timed figure: `run(n)` executes the benchmark body n times in a loop compiled for
// that body and returns the nanoseconds taken.
struct Figure {
    const char* name;
    int code;
    std::function<double(long)> run;
    long n = 0;
    std::vector<double> per_call;
};

template <class Body>
Figure figure(const char* name, int code, Body body) {
    return {name, code, [body](long n) mutable {
                const auto t0 = Clock::now();
                for (long i = 0; i < n; ++i) body();
                return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            },
            0, {}};
}

// Calibrates each figure's loop to about sample_ms, then samples the figures in turn,
// `repeats` rounds, so that a burst of load elsewhere touches one sample of many
// figures rather than every sample of one.
void sample_in_rounds(std::vector<Figure>& figures, int repeats, double sample_ms) {
    for (Figure& f : figures) {
        long n = 16;
        for (double t = f.run(n); t < sample_ms * 1e6 / 4; t = f.run(n)) n *= 2;
        f.n = n * 4;
    }
    for (int r = 0; r < repeats; ++r)
        for (Figure& f : figures) f.per_call.push_back(f.run(f.n) / static_cast<double>(f.n));
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 9;
    const double sample_ms = argc > 2 ? std::atof(argv[2]) : 5.0;

    std::vector<std::array<float, 6>> rows;
    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        std::array<float, 6> r{};
        char* s = line;
        int k = 0;
        for (; k < 6; ++k) {
            char* end;
            r[k] = std::strtof(s, &end);
            if (end == s) break;
            s = end;
        }
        if (k == 6) rows.push_back(r);
    }
    if (rows.empty()) {
        std::fprintf(stderr, "kpoints_bench: no lattice rows on stdin\n");
        return 2;
    }

    // The bit check below also warms the caches and lets the clock settle before timing.
    std::mt19937 rng(20100523);
    bool all_match = true;
    for (const auto& r : rows) {
        const bool ok = floor_matches(r.data(), rng);
        all_match = all_match && ok;
        std::printf("check\t%d\t%s\n", static_cast<int>(r[0]), ok ? "ok" : "MISMATCH");
    }
    std::fflush(stdout);

    std::vector<Figure> figures;
    for (const auto& r : rows) {
        const int code = static_cast<int>(r[0]);
        std::array<float, 6> p = r;
        kpoints::LatticeRow row;
        for (int j = 0; j < 6; ++j) row(j) = r[j];

        figures.push_back(figure("kp", code, [p]() mutable {
            for (float& x : p) escape(x);
            kpoints::KPointList list = kpoints::kp(p[0], p[1], p[2], p[3], p[4], p[5]);
            use(list.data());
        }));
        figures.push_back(figure("kp_floor", code, [p]() mutable {
            for (float& x : p) escape(x);
            float buf[60];
            const int n = floor::kp(p[0], p[1], p[2], p[3], p[4], p[5], buf);
            use(n);
            use(buf);
        }));
        // The floor plus the one allocation that kp's result needs: the least any kp
        // returning a list of exactly its points can do.
        figures.push_back(figure("kp_floor_alloc", code, [p]() mutable {
            for (float& x : p) escape(x);
            float buf[60];
            const int n = floor::kp(p[0], p[1], p[2], p[3], p[4], p[5], buf);
            kpoints::KPointList list(static_cast<std::size_t>(n));
            std::memcpy(list.data(), buf, sizeof(kpoints::KPoint) * n);
            use(list.data());
        }));
        figures.push_back(figure("kpeuni", code, [row]() mutable {
            escape(row);
            kpoints::KPointMatrix m = kpoints::kpeuni(row);
            use(m);
        }));
        figures.push_back(figure("kpeuni_floor", code, [row]() mutable {
            escape(row);
            kpoints::KPointMatrix m;
            floor::kpeuni(row, m);
            use(m);
        }));
    }
    sample_in_rounds(figures, repeats, sample_ms);
    for (Figure& f : figures) {
        std::sort(f.per_call.begin(), f.per_call.end());
        std::printf("%s\t%d\t%.3f\t%.3f\n", f.name, f.code, f.per_call[f.per_call.size() / 2],
                    f.per_call.front());
    }
    return all_match ? 0 : 1;
}
