// Timing harness for the core: nanoseconds per call of the library's own functions for
// each variant code, against its allocation-free core, kp_into, which writes the points
// into a buffer the caller owns; and per row of kpstack over a large batch.
//
// Input on stdin: one lattice per line, "p0 p1 p2 p3 p4 p5" (decimal or hex floats).
// Output on stdout, tab-separated, once every figure has been sampled in rounds:
// "<benchmark> <code> <median ns> <min ns>" for kp, core, core_alloc, kpeuni and kpuni per
// code, then "<benchmark> -1 <median ns per row> <min ns per row>" for kpstack (into a
// fresh, untouched output block each call) and kpstack_warm (the same block each call).
// Arguments: [repeats, default 9] [milliseconds per sample, default 5] [batch rows,
// default 1000000].
#include "kpoints.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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
    const Eigen::Index batch = argc > 3 ? std::atol(argv[3]) : 1000000;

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
        figures.push_back(figure("core", code, [p]() mutable {
            for (float& x : p) escape(x);
            float buf[60];
            const std::size_t n = kpoints::kp_into(p[0], p[1], p[2], p[3], p[4], p[5], buf);
            use(n);
            use(buf);
        }));
        // The core plus the one allocation that kp's result needs: the least any kp
        // returning a list of exactly its points can do.
        figures.push_back(figure("core_alloc", code, [p]() mutable {
            for (float& x : p) escape(x);
            float buf[60];
            const std::size_t n = kpoints::kp_into(p[0], p[1], p[2], p[3], p[4], p[5], buf);
            kpoints::KPointList list(n);
            std::memcpy(list.data(), buf, sizeof(kpoints::KPoint) * n);
            use(list.data());
        }));
        figures.push_back(figure("kpeuni", code, [row]() mutable {
            escape(row);
            kpoints::KPointMatrix m = kpoints::kpeuni(row);
            use(m);
        }));
        figures.push_back(figure("kpuni", code, [p]() mutable {
            for (float& x : p) escape(x);
            kpoints::KPointArray20 points = kpoints::kpuni(p[0], p[1], p[2], p[3], p[4], p[5]);
            use(points);
        }));
    }
    sample_in_rounds(figures, repeats, sample_ms);
    for (Figure& f : figures) {
        std::sort(f.per_call.begin(), f.per_call.end());
        std::printf("%s\t%d\t%.3f\t%.3f\n", f.name, f.code, f.per_call[f.per_call.size() / 2],
                    f.per_call.front());
    }
    std::fflush(stdout);

    // A batch of `batch` rows cycling through the lattices above. Each sample is one call;
    // the rounds interleave the two figures.
    kpoints::LatticeRows lattices(batch, 6);
    for (Eigen::Index i = 0; i < batch; ++i)
        for (int j = 0; j < 6; ++j) lattices(i, j) = rows[static_cast<std::size_t>(i) % rows.size()][j];
    const std::size_t floats = 60 * static_cast<std::size_t>(batch);
    std::vector<float> warm(floats, 0.0f);
    const auto ns = [](Clock::time_point t0) {
        return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    };
    std::vector<double> fresh_ns, warm_ns;
    for (int r = 0; r < repeats; ++r) {
        {
            const auto t0 = Clock::now();
            std::unique_ptr<float[]> out(new float[floats]);  // not initialised: untouched pages
            kpoints::kpstack(lattices, out.get());
            use(out[floats - 1]);
            fresh_ns.push_back(ns(t0));
        }  // freed outside the timed span
        {
            const auto t0 = Clock::now();
            kpoints::kpstack(lattices, warm.data());
            use(warm[floats - 1]);
            warm_ns.push_back(ns(t0));
        }
    }
    for (auto [name, v] : {std::pair<const char*, std::vector<double>*>{"kpstack", &fresh_ns},
                           {"kpstack_warm", &warm_ns}}) {
        std::sort(v->begin(), v->end());
        std::printf("%s\t-1\t%.3f\t%.3f\n", name, (*v)[v->size() / 2] / static_cast<double>(batch),
                    v->front() / static_cast<double>(batch));
    }
    return 0;
}
