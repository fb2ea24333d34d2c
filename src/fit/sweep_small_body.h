// The fused pass of a small model (n_var <= small_sweep_max), written once
// for a vector of four doubles and included inside each instruction set's
// kernel struct after sweep_kernel_body.h (same vec operations, same
// QUILLON_KERNEL). No include guard on purpose; it defines members only.
//
// With few covariates the strip passes, the tile passes and the
// log-likelihood pass each do little per row, and most of their time goes
// into walking the chunk's plan again and into chains of additions too
// short to fill the adders. This pass walks the plan once and carries every
// running sum of a lone thread through it: the strips' vector sums, the
// whole triangle of cross products and the log-likelihood. Each sum sees
// the operations of its own pass in the same order, grouped the same way
// (the bodies of strip_pass, tile_pass and loglik_pass), so the bits are
// theirs: the passes' risk totals and event risks are one chain of the same
// additions, kept once here. Rows join in runs; a run goes through the
// cross products a column block at a time when they do not all fit in the
// registers, each accumulator still taking the rows in descending order.
// A Breslow update needs no record vectors; Efron's terms write theirs (a,
// c and w_avg / d, as strip_pass does) and the cross products then go
// through the terms four accumulators at a time, each in a register.

#if defined(__GNUC__) || defined(__clang__)
#define QUILLON_SMALL_INLINE __attribute__((always_inline)) inline
#else
#define QUILLON_SMALL_INLINE __forceinline
#endif

// Rows hi - 1 down to lo join cross products K0 .. K1 - 1 (and, with Sums,
// the strips' risk-set sums and the risk total).
template <int P, int K0, int K1, bool Sums>
QUILLON_KERNEL QUILLON_SMALL_INLINE static void small_join(const sweep_chunk &c, int lo, int hi,
                                                           vec *acc, vec *rs, double &risk_total) {
    constexpr small_cross<P> const &t = small_cross_table<P>;
    constexpr int G = small_cross<P>::strips;
    const std::size_t strip = c.chunk * 4;
    for (int r = hi - 1; r >= lo; r--) {
        if (Sums) {
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) rs[g] = add(rs[g], load(c.x_risk + g * strip + 4 * r));
            risk_total += c.risk[r];
        }
#pragma GCC unroll 32
        for (int k = K0; k < K1; k++) {
            const int i = t.row[k];
            const vec x = load(c.x + t.block[k] * strip + 4 * r);
            acc[k] = add(acc[k], mul(splat(c.x_risk + (i / 4) * strip + i % 4 + 4 * r), x));
        }
    }
}

// The events first .. last - 1 of an addition: Efron's cross products K0 ..
// K1 - 1 of the group's events, and with Sums the score, Efron's event
// sums and event risk, and the log-likelihood's terms.
template <int P, bool Efron, int K0, int K1, bool Sums>
QUILLON_KERNEL QUILLON_SMALL_INLINE static void small_events(const sweep_chunk &c, int first,
                                                             int last, vec *eacc, vec *sc, vec *es,
                                                             double &event_risk, double &loglik) {
    constexpr small_cross<P> const &t = small_cross_table<P>;
    constexpr int G = small_cross<P>::strips;
    const std::size_t strip = c.chunk * 4;
    for (int e = first; e < last; e++) {
        const int r = c.events[e];
        if (Sums) {
            const vec w = splat(c.weights + (c.base + r));
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) {
                sc[g] = add(sc[g], mul(w, load(c.x + g * strip + 4 * r)));
                if (Efron) es[g] = add(es[g], load(c.x_risk + g * strip + 4 * r));
            }
            if (Efron) event_risk += c.risk[r];
            loglik += c.weights[c.base + r] * c.eta[r];
        }
        if (Efron) {
#pragma GCC unroll 32
            for (int k = K0; k < K1; k++) {
                const int i = t.row[k];
                const vec x = load(c.x + t.block[k] * strip + 4 * r);
                eacc[k] = add(eacc[k], mul(splat(c.x_risk + (i / 4) * strip + i % 4 + 4 * r), x));
            }
        }
    }
}

// Efron's terms lo .. hi - 1 of an update in cross products K0 .. K0 + 3
// at most, then the next four: each accumulates into its element of the
// information as tile_pass has it, (w_avg / d) ((cross - f event_cross) -
// a_i c_j), from the scalars and vectors that the pass wrote into the
// records.
template <int P, int K0>
QUILLON_KERNEL QUILLON_SMALL_INLINE static void small_efron_cross(const sweep_chunk &c, int lo,
                                                                  int hi, const vec *racc,
                                                                  const vec *eacc, double *info,
                                                                  std::size_t T) {
    constexpr small_cross<P> const &t = small_cross_table<P>;
    constexpr int N = small_cross<P>::count;
    constexpr int K1 = K0 + 4 < N ? K0 + 4 : N;
    const std::size_t strip = c.chunk * 4;
    const double *va = c.record_vectors;
    const double *vc = c.record_vectors + (c.stride / 4) * strip;
    vec acc[K1 - K0];
#pragma GCC unroll 4
    for (int k = K0; k < K1; k++) acc[k - K0] = load(info + at(t.row[k], T, 4 * t.block[k]));
    for (int term = lo; term < hi; term++) {
        const double *rec = c.record + static_cast<std::size_t>(term) * record_scalars;
        const std::size_t t4 = 4 * static_cast<std::size_t>(term);
        const vec fv = set(rec[0]), wdv = set(rec[1]);
#pragma GCC unroll 4
        for (int k = K0; k < K1; k++) {
            const int i = t.row[k];
            const vec centred = sub(racc[k], mul(fv, eacc[k]));
            const vec sj =
                mul(splat(va + (i / 4) * strip + i % 4 + t4), load(vc + t.block[k] * strip + t4));
            acc[k - K0] = add(acc[k - K0], mul(wdv, sub(centred, sj)));
        }
    }
#pragma GCC unroll 4
    for (int k = K0; k < K1; k++) store(info + at(t.row[k], T, 4 * t.block[k]), acc[k - K0]);
    if constexpr (K1 < N) small_efron_cross<P, K1>(c, lo, hi, racc, eacc, info, T);
}

template <int P, bool Efron>
QUILLON_KERNEL static void small_pass(const sweep_chunk &c, const sweep_scratch &s) {
    using layout = small_cross<P>;
    constexpr small_cross<P> const &t = small_cross_table<P>;
    constexpr int G = layout::strips, N = layout::count;
    // The cross products' column blocks end at accumulators B1, B2, N.
    constexpr int B1 = G > 1 ? layout::first_block : N;
    constexpr int B2 = G > 2 ? B1 + P - 4 : N;
    // A run of rows goes through everything in one loop when that fits in
    // sixteen registers with the loads; else column block 0 in a loop of its
    // own, then the other blocks with the vector sums (in one loop when they
    // fit, else a loop each). The events likewise, Efron's event sums and
    // the score with the other blocks when they fit.
    constexpr bool one_loop = N + G <= 12;
    constexpr bool rest_fits = N - B1 + G <= 12;
    constexpr int J1 = one_loop ? N : B1, J2 = one_loop || rest_fits ? N : B2;
    constexpr bool events_rest_fits = N - B1 <= 12;
    constexpr int E1 = one_loop ? N : B1, E2 = one_loop || events_rest_fits ? N : B2;
    constexpr bool sums_with_rest = !one_loop && N - B1 + 2 * G <= 10;
    const std::size_t T = s.triangle_stride;
    double *const info = s.info;
    vec rs[G], sc[G], es[G], racc[N], eacc[N];
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) {
        rs[g] = load(s.risk_sum + 4 * g);
        sc[g] = load(s.score + 4 * g);
        es[g] = Efron ? load(s.event_sum + 4 * g) : zero();
    }
#pragma GCC unroll 32
    for (int k = 0; k < N; k++) {
        racc[k] = load(s.risk_cross + at(t.row[k], T, 4 * t.block[k]));
        eacc[k] = Efron ? load(s.event_cross + at(t.row[k], T, 4 * t.block[k])) : zero();
    }
    double *state = s.loglik_state;
    double risk_total = state[0], event_risk = state[1], loglik = state[2];
    for (int o = 0; o < c.n_ops; o++) {
        const sweep_op &op = c.ops[o];
        switch (op.kind) {
            case op_reset_risk:
#pragma GCC unroll 4
                for (int g = 0; g < G; g++) rs[g] = zero();
#pragma GCC unroll 32
                for (int k = 0; k < N; k++) racc[k] = zero();
                risk_total = 0.0;
                break;
            case op_add:
                small_join<P, 0, J1, one_loop>(c, op.lo, op.hi, racc, rs, risk_total);
                small_join<P, J1, J2, !one_loop && rest_fits>(c, op.lo, op.hi, racc, rs,
                                                              risk_total);
                small_join<P, J2, N, !one_loop && !rest_fits>(c, op.lo, op.hi, racc, rs,
                                                              risk_total);
                if (Efron || one_loop)
                    small_events<P, Efron, 0, E1, one_loop>(c, op.first, op.last, eacc, sc, es,
                                                            event_risk, loglik);
                if (Efron) {
                    small_events<P, Efron, E1, E2, sums_with_rest>(c, op.first, op.last, eacc, sc,
                                                                   es, event_risk, loglik);
                    small_events<P, Efron, E2, N, false>(c, op.first, op.last, eacc, sc, es,
                                                         event_risk, loglik);
                }
                if (!one_loop && !(Efron && sums_with_rest))
                    small_events<P, Efron, 0, 0, true>(c, op.first, op.last, eacc, sc, es,
                                                       event_risk, loglik);
                break;
            case op_breslow: {
                // strip_pass, tile_pass and loglik_pass at a Breslow update:
                // the means m = risk_sum / D, then each cross product's term
                // W (cross - m_i risk_sum_j) / D, then the logarithm.
                const double *rec = c.record + static_cast<std::size_t>(op.lo) * record_scalars;
                const double D = risk_total;
                const vec Dv = set(D), Wv = set(rec[0]);
                double means[4 * G];
#pragma GCC unroll 4
                for (int g = 0; g < G; g++) {
                    const vec m = div(rs[g], Dv);
                    sc[g] = sub(sc[g], mul(Wv, m));
                    store(means + 4 * g, m);
                }
#pragma GCC unroll 32
                for (int k = 0; k < N; k++) {
                    double *ip = info + at(t.row[k], T, 4 * t.block[k]);
                    const vec centred = sub(racc[k], mul(splat(means + t.row[k]), rs[t.block[k]]));
                    store(ip, add(load(ip), div(mul(Wv, centred), Dv)));
                }
                loglik -= rec[0] * std::log(risk_total);
                break;
            }
            case op_efron: {
                // Each term's scalars and vectors as strip_pass has them, d =
                // risk_total - f event_risk, c = risk_sum - f event_sum, a = c
                // / d, with the logarithm's w_avg log(d) of loglik_pass; the
                // records keep a, c and w_avg / d for the cross products.
                const std::size_t strip = c.chunk * 4;
                double *va = c.record_vectors;
                double *vc = c.record_vectors + (c.stride / 4) * strip;
                for (int term = op.lo, end = op.hi; term < end; term++) {
                    double *rec = c.record + static_cast<std::size_t>(term) * record_scalars;
                    const std::size_t t4 = 4 * static_cast<std::size_t>(term);
                    const double f = rec[0], w_avg = rec[2];
                    const double d = risk_total - f * event_risk;
                    const vec fv = set(f), dv = set(d), wv = set(w_avg);
#pragma GCC unroll 4
                    for (int g = 0; g < G; g++) {
                        const vec cc = sub(rs[g], mul(fv, es[g]));
                        const vec av = div(cc, dv);
                        sc[g] = sub(sc[g], mul(wv, av));
                        store(va + g * strip + t4, av);
                        store(vc + g * strip + t4, cc);
                    }
                    rec[1] = w_avg / d;
                    loglik -= w_avg * std::log(d);
                }
                small_efron_cross<P, 0>(c, op.lo, op.hi, racc, eacc, info, T);
                break;
            }
            case op_reset_event:
#pragma GCC unroll 4
                for (int g = 0; g < G; g++) es[g] = zero();
#pragma GCC unroll 32
                for (int k = 0; k < N; k++) eacc[k] = zero();
                event_risk = 0.0;
                break;
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) {
        store(s.risk_sum + 4 * g, rs[g]);
        store(s.score + 4 * g, sc[g]);
        if (Efron) store(s.event_sum + 4 * g, es[g]);
    }
#pragma GCC unroll 32
    for (int k = 0; k < N; k++) {
        store(s.risk_cross + at(t.row[k], T, 4 * t.block[k]), racc[k]);
        if (Efron) store(s.event_cross + at(t.row[k], T, 4 * t.block[k]), eacc[k]);
    }
    state[0] = risk_total;
    state[1] = event_risk;
    state[2] = loglik;
}

// The fused pass by the model's width, 1 .. small_sweep_max.
template <bool Efron>
QUILLON_KERNEL static void small_sweep(int n_var, const sweep_chunk &c, const sweep_scratch &s) {
    switch (n_var) {
        case 1:
            return small_pass<1, Efron>(c, s);
        case 2:
            return small_pass<2, Efron>(c, s);
        case 3:
            return small_pass<3, Efron>(c, s);
        case 4:
            return small_pass<4, Efron>(c, s);
        case 5:
            return small_pass<5, Efron>(c, s);
        case 6:
            return small_pass<6, Efron>(c, s);
        case 7:
            return small_pass<7, Efron>(c, s);
        case 8:
            return small_pass<8, Efron>(c, s);
        case 9:
            return small_pass<9, Efron>(c, s);
        case 10:
            return small_pass<10, Efron>(c, s);
        case 11:
            return small_pass<11, Efron>(c, s);
        default:
            return small_pass<12, Efron>(c, s);
    }
}

#undef QUILLON_SMALL_INLINE
