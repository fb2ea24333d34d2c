// The instruction sets of the risk-set sweep. They differ in speed only:
// every one gives the bits of the plain scalar loop. risk_set_sweep
// (risk_set_sweep.h) runs on the fastest one the machine offers; the tests
// and the benchmarks can name one.
#ifndef QUILLON_SWEEP_ISA_H
#define QUILLON_SWEEP_ISA_H

#include "engine.h"
#include "work_block.h"

namespace quillon {

// baseline: plain C++, any CPU. avx2: x86-64 CPUs with AVX2, chosen at run
// time. neon: arm64, whose CPUs all have it.
enum class sweep_isa { baseline, avx2, neon };

// Every instruction set, the baseline first.
constexpr sweep_isa all_sweep_isas[] = {sweep_isa::baseline, sweep_isa::avx2, sweep_isa::neon};

const char *sweep_isa_name(sweep_isa isa);

// True when this build holds the instruction set's kernels and this CPU can
// run them.
bool sweep_isa_available(sweep_isa isa);

// The instruction set that risk_set_sweep runs on: the vector set of the
// build's architecture when the CPU has it, else the baseline. Decided once,
// on the first call, for the whole process.
sweep_isa fastest_sweep_isa();

// risk_set_sweep on a chosen instruction set, which must be available.
void risk_set_sweep_isa(sweep_isa isa, const fit_data &data, const double *b, double *u,
                        double **imat, double *loglik, const work_block &w);

}  // namespace quillon

#endif
