// The risk-set sweep's kernels in plain C++, for any CPU. Included by
// risk_set_sweep.cpp (and the kernels' tests) only.
//
// A vector here is four doubles in an array, each operation four scalar
// ones; the kernels themselves are those of every instruction set (see
// sweep_kernel_body.h).
#ifndef QUILLON_SWEEP_KERNELS_BASELINE_H
#define QUILLON_SWEEP_KERNELS_BASELINE_H

#include <cmath>
#include <cstddef>

#include "sweep_chunk.h"
#include "sweep_scratch.h"
#include "sweep_small_layout.h"

namespace quillon {

struct baseline_kernels {
    struct vec {
        double v[4];
    };
    static vec zero() { return {{0.0, 0.0, 0.0, 0.0}}; }
    static vec set(double x) { return {{x, x, x, x}}; }
    static vec splat(const double *p) { return set(*p); }
    static vec load(const double *p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void store(double *p, vec a) {
        for (int l = 0; l < 4; l++) p[l] = a.v[l];
    }
    static vec add(vec a, vec b) {
        for (int l = 0; l < 4; l++) a.v[l] = a.v[l] + b.v[l];
        return a;
    }
    static vec sub(vec a, vec b) {
        for (int l = 0; l < 4; l++) a.v[l] = a.v[l] - b.v[l];
        return a;
    }
    static vec mul(vec a, vec b) {
        for (int l = 0; l < 4; l++) a.v[l] = a.v[l] * b.v[l];
        return a;
    }
    static vec div(vec a, vec b) {
        for (int l = 0; l < 4; l++) a.v[l] = a.v[l] / b.v[l];
        return a;
    }
    static void transpose(vec &a, vec &b, vec &c, vec &d) {
        const vec in[4] = {a, b, c, d};
        vec *out[4] = {&a, &b, &c, &d};
        for (int l = 0; l < 4; l++)
            for (int k = 0; k < 4; k++) out[l]->v[k] = in[k].v[l];
    }

#define QUILLON_KERNEL
#include "sweep_kernel_body.h"
#include "sweep_small_body.h"
#undef QUILLON_KERNEL
};

}  // namespace quillon

#endif
