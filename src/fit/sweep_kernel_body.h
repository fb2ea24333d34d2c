// The bodies of the risk-set sweep's kernels, written once for a vector of
// four doubles. Each instruction set's header (sweep_kernels_baseline.h,
// sweep_kernels_avx2.h, sweep_kernels_neon.h) includes this file inside its
// kernel struct, after defining there
//
//   vec                          four doubles
//   zero(), set(x), load(p), splat(p) (broadcast of *p), store(p, v)
//   add, sub, mul, div           lane by lane, each rounded on its own
//   transpose(a, b, c, d)        a 4 x 4 block in place: lane l of row k
//                                becomes lane k of row l
//
// and the macro QUILLON_KERNEL, the attributes of every function (the
// instruction set to compile them for). The file has no include guard on
// purpose; it defines members only.
//
// Every kernel keeps each accumulator's own sequence of operations exactly
// as the one-observation-at-a-time sweep has it: rows join in descending
// index, Efron's k in ascending order, each product and sum grouped as the
// plain loop writes it. Vectors run across independent accumulators only
// (four rows in the linear predictor, four covariates of a strip, four
// columns of a tile), so each accumulator's bits are those of the plain
// loop whatever the vector width. No fused multiply-add is ever used.

// Offsets in 64-bit arithmetic: a padded triangle passes 2^31 doubles once
// n_var reaches 46,341.
QUILLON_KERNEL static std::size_t at(std::size_t row, std::size_t stride, std::size_t col) {
    return row * stride + col;
}

// A hint that the line of *p is wanted soon, into the second-level cache
// (the first is too small for a block of 64 rows of many covariates); it
// changes no result.
QUILLON_KERNEL static void prefetch(const double *p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 0, 2);
#else
    (void)p;
#endif
}

// Four covariates of one strip, rows k .. k + 3 of a block: their terms of
// the linear predictor, in increasing j, and the block's rows of the strip.
template <int Width>
QUILLON_KERNEL static void strip_block(const double *const *x, const vec *b, std::size_t k,
                                       double *eta, double *xs) {
    vec c0 = Width > 0 ? load(x[0] + k) : zero(), c1 = Width > 1 ? load(x[1] + k) : zero();
    vec c2 = Width > 2 ? load(x[2] + k) : zero(), c3 = Width > 3 ? load(x[3] + k) : zero();
    vec e = load(eta + k);
    if (Width > 0) e = add(e, mul(b[0], c0));
    if (Width > 1) e = add(e, mul(b[1], c1));
    if (Width > 2) e = add(e, mul(b[2], c2));
    if (Width > 3) e = add(e, mul(b[3], c3));
    store(eta + k, e);
    transpose(c0, c1, c2, c3);
    store(xs + 4 * k, c0);
    store(xs + 4 * k + 4, c1);
    store(xs + 4 * k + 8, c2);
    store(xs + 4 * k + 12, c3);
}

// A team's rows pass comes in two halves. First the members split the rows
// and compute only their linear predictors and risks, reading every
// covariate once (as below, four at a time). Then each member lays out, in a
// space of its own, the strips that its own passes read: so no member's
// caches hold what another member writes.
template <int Width>
QUILLON_KERNEL static void predictor_block(const double *const *x, const vec *b, std::size_t k,
                                           double *eta) {
    vec e = load(eta + k);
    if (Width > 0) e = add(e, mul(b[0], load(x[0] + k)));
    if (Width > 1) e = add(e, mul(b[1], load(x[1] + k)));
    if (Width > 2) e = add(e, mul(b[2], load(x[2] + k)));
    if (Width > 3) e = add(e, mul(b[3], load(x[3] + k)));
    store(eta + k, e);
}

// Rows q0 .. q1 - 1 (at most 64) of the rows' pass, so that the block's
// strips are still in the first-level cache when they are multiplied by the
// risks. Without Strips, the linear predictors and risks alone. The pass
// goes on with the next ahead rows (up to 64): each column's lines of
// those are asked for while this block's are read, since the hardware does
// not foresee a read that jumps from column to column every 64 rows.
template <bool Strips>
QUILLON_KERNEL static void predict_block(const sweep_rows &a, int q0, int q1, std::size_t ahead) {
    const std::size_t p = static_cast<std::size_t>(a.n_var);
    const std::size_t strips = a.stride / 4;
    // Position r of the chunk's arrays is row base + r.
    const std::size_t r0 = static_cast<std::size_t>(q0 - a.base);
    const std::size_t m = static_cast<std::size_t>(q1 - q0);
    const std::size_t m4 = m / 4 * 4;
    double *eta = a.eta + r0;
    double *risk = a.risk + r0;
    for (std::size_t k = 0; k < m; k++) eta[k] = a.offsets[q0 + k];
    for (std::size_t s = 0; s < strips; s++) {
        const std::size_t width = p - 4 * s < 4 ? p - 4 * s : 4;
        const double *x[4] = {nullptr, nullptr, nullptr, nullptr};
        vec b[4];
        for (std::size_t l = 0; l < width; l++) {
            x[l] = a.x[4 * s + l] + q0;
            b[l] = set(a.b[4 * s + l]);
        }
        double *xs = Strips ? a.x_strips + (s * a.chunk + r0) * 4 : nullptr;
        for (std::size_t k = 0; k < m4; k += 4) {
            if (k % 8 == 0 && k < ahead)
                for (std::size_t l = 0; l < width; l++) prefetch(x[l] + k + 64);
            switch (width) {
                case 4:
                    Strips ? strip_block<4>(x, b, k, eta, xs) : predictor_block<4>(x, b, k, eta);
                    break;
                case 3:
                    Strips ? strip_block<3>(x, b, k, eta, xs) : predictor_block<3>(x, b, k, eta);
                    break;
                case 2:
                    Strips ? strip_block<2>(x, b, k, eta, xs) : predictor_block<2>(x, b, k, eta);
                    break;
                default:
                    Strips ? strip_block<1>(x, b, k, eta, xs) : predictor_block<1>(x, b, k, eta);
                    break;
            }
        }
        // The last rows one at a time.
        for (std::size_t k = m4; k < m; k++) {
            double e = eta[k];
            for (std::size_t l = 0; l < 4; l++) {
                const double v = l < width ? x[l][k] : 0.0;
                if (l < width) e += a.b[4 * s + l] * v;
                if (Strips) xs[k * 4 + l] = v;
            }
            eta[k] = e;
        }
    }
    for (std::size_t k = 0; k < m; k++) {
        const double r = std::exp(eta[k]) * a.weights[q0 + k];
        risk[k] = a.leaving ? -r : r;
    }
    if (!Strips) return;
    for (std::size_t s = 0; s < strips; s++) {
        const double *xs = a.x_strips + (s * a.chunk + r0) * 4;
        double *xr = a.x_risk_strips + (s * a.chunk + r0) * 4;
        for (std::size_t k = 0; k < m; k++) store(xr + 4 * k, mul(load(xs + 4 * k), set(risk[k])));
    }
}

// The rows of the pass q .. q1 - 1 after its block of 64 from q, up to 64.
QUILLON_KERNEL static std::size_t rows_after(int q, int q1) {
    const int after = q1 - q - 64;
    return after <= 0 ? 0 : after < 64 ? static_cast<std::size_t>(after) : 64;
}

// The rows' pass: for rows q0 .. q1 - 1, eta = offset + b[0] x[0] + ... in
// increasing j, risk = exp(eta) x weight (negated for rows that leave), and
// the strips of covariates and of covariates x risk. The data are read
// once, four covariates at a time: each block of four rows by four
// covariates is transposed into its strip and adds its four terms to the
// rows' linear predictors, which wait in the chunk's eta.
QUILLON_KERNEL static void predict_rows(const sweep_rows &a, int q0, int q1) {
    for (int q = q0; q < q1; q += 64)
        predict_block<true>(a, q, q + 64 < q1 ? q + 64 : q1, rows_after(q, q1));
}

// The first half of a team's rows pass: the linear predictors and risks of
// rows q0 .. q1 - 1.
QUILLON_KERNEL static void predict_risks(const sweep_rows &a, int q0, int q1) {
    for (int q = q0; q < q1; q += 64)
        predict_block<false>(a, q, q + 64 < q1 ? q + 64 : q1, rows_after(q, q1));
}

// Strip s of rows q0 .. q1 - 1: the covariates into a.x_strips (when
// want_x) and the covariates x risk into a.x_risk_strips (when want_risk),
// the risks being known.
QUILLON_KERNEL static void build_strip(const sweep_rows &a, std::size_t s, int q0, int q1,
                                       bool want_x, bool want_risk) {
    if (q1 <= q0) return;
    const std::size_t p = static_cast<std::size_t>(a.n_var);
    const std::size_t width = p - 4 * s < 4 ? p - 4 * s : 4;
    const std::size_t r0 = static_cast<std::size_t>(q0 - a.base);
    const std::size_t m = static_cast<std::size_t>(q1 - q0);
    const std::size_t m4 = m / 4 * 4;
    const double *risk = a.risk + r0;
    const double *x[4] = {nullptr, nullptr, nullptr, nullptr};
    for (std::size_t l = 0; l < width; l++) x[l] = a.x[4 * s + l] + q0;
    double *xs = a.x_strips + (s * a.chunk + r0) * 4;
    double *xr = a.x_risk_strips + (s * a.chunk + r0) * 4;
    for (std::size_t k = 0; k < m4; k += 4) {
        vec c0 = load(x[0] + k);
        vec c1 = width > 1 ? load(x[1] + k) : zero();
        vec c2 = width > 2 ? load(x[2] + k) : zero();
        vec c3 = width > 3 ? load(x[3] + k) : zero();
        transpose(c0, c1, c2, c3);
        if (want_x) {
            store(xs + 4 * k, c0);
            store(xs + 4 * k + 4, c1);
            store(xs + 4 * k + 8, c2);
            store(xs + 4 * k + 12, c3);
        }
        if (want_risk) {
            store(xr + 4 * k, mul(c0, splat(risk + k)));
            store(xr + 4 * k + 4, mul(c1, splat(risk + k + 1)));
            store(xr + 4 * k + 8, mul(c2, splat(risk + k + 2)));
            store(xr + 4 * k + 12, mul(c3, splat(risk + k + 3)));
        }
    }
    for (std::size_t k = m4; k < m; k++) {
        for (std::size_t l = 0; l < 4; l++) {
            const double v = l < width ? x[l][k] : 0.0;
            if (want_x) xs[k * 4 + l] = v;
            if (want_risk) xr[k * 4 + l] = v * risk[k];
        }
    }
}

// The vector sums of G strips from strip s0 on, through the chunk's plan:
// the risk set's sum of covariate x risk, the score (weight x covariate of
// each event, less each update's term), Efron's sums over the group's
// events. At each update the pass writes what the tiles read into the
// records: Breslow's means m = risk_sum / D and the risk-set sums; Efron's
// a = c / d and c = risk_sum - f x event_sum. Each pass keeps its own risk
// total and event risk (the same additions in the same order as every other
// pass's, so the same bits); the pass of strip 0 writes Breslow's D and
// Efron's w_avg / d into the records for the tiles.
template <int G, bool Efron>
QUILLON_KERNEL static void strip_pass(const sweep_chunk &c, int s0, double *risk_sum,
                                      double *event_sum, double *score, double *state,
                                      bool write_scalars) {
    vec rs[G], sc[G], es[G];
    for (int g = 0; g < G; g++) {
        rs[g] = load(risk_sum + 4 * (s0 + g));
        sc[g] = load(score + 4 * (s0 + g));
        es[g] = Efron ? load(event_sum + 4 * (s0 + g)) : zero();
    }
    double risk_total = state[0], event_risk = state[1];
    const std::size_t strip = c.chunk * 4;
    const double *xs = c.x + s0 * strip;
    const double *xr = c.x_risk + s0 * strip;
    // The records' two vectors, in strips as the covariates are.
    double *va = c.record_vectors + s0 * strip;
    double *vc = c.record_vectors + (c.stride / 4 + s0) * strip;
    for (int o = 0; o < c.n_ops; o++) {
        const sweep_op &op = c.ops[o];
        switch (op.kind) {
            case op_reset_risk:
                for (int g = 0; g < G; g++) rs[g] = zero();
                risk_total = 0.0;
                break;
            case op_add:
                for (int r = op.hi - 1, lo = op.lo; r >= lo; r--) {
#pragma GCC unroll 4
                    for (int g = 0; g < G; g++) rs[g] = add(rs[g], load(xr + g * strip + 4 * r));
                    risk_total += c.risk[r];
                }
                for (int e = op.first, last = op.last; e < last; e++) {
                    const int r = c.events[e];
                    const vec w = splat(c.weights + (c.base + r));
#pragma GCC unroll 4
                    for (int g = 0; g < G; g++) {
                        sc[g] = add(sc[g], mul(w, load(xs + g * strip + 4 * r)));
                        if (Efron) es[g] = add(es[g], load(xr + g * strip + 4 * r));
                    }
                    if (Efron) event_risk += c.risk[r];
                }
                break;
            case op_breslow: {
                double *rec = c.record + static_cast<std::size_t>(op.lo) * record_scalars;
                const std::size_t at = 4 * static_cast<std::size_t>(op.lo);
                const double D = risk_total;
                const vec Dv = set(D), Wv = set(rec[0]);
                for (int g = 0; g < G; g++) {
                    const vec m = div(rs[g], Dv);
                    sc[g] = sub(sc[g], mul(Wv, m));
                    store(va + g * strip + at, m);
                    store(vc + g * strip + at, rs[g]);
                }
                if (write_scalars) rec[1] = D;
                break;
            }
            case op_efron:
                for (int t = op.lo, end = op.hi; t < end; t++) {
                    double *rec = c.record + static_cast<std::size_t>(t) * record_scalars;
                    const std::size_t at = 4 * static_cast<std::size_t>(t);
                    const double f = rec[0], w_avg = rec[2];
                    const double d = risk_total - f * event_risk;
                    const vec fv = set(f), dv = set(d), wv = set(w_avg);
                    for (int g = 0; g < G; g++) {
                        const vec cc = sub(rs[g], mul(fv, es[g]));
                        const vec av = div(cc, dv);
                        sc[g] = sub(sc[g], mul(wv, av));
                        store(va + g * strip + at, av);
                        store(vc + g * strip + at, cc);
                    }
                    if (write_scalars) rec[1] = w_avg / d;
                }
                break;
            case op_reset_event:
                for (int g = 0; g < G; g++) es[g] = zero();
                event_risk = 0.0;
                break;
        }
    }
    for (int g = 0; g < G; g++) {
        store(risk_sum + 4 * (s0 + g), rs[g]);
        store(score + 4 * (s0 + g), sc[g]);
        if (Efron) store(event_sum + 4 * (s0 + g), es[g]);
    }
    state[0] = risk_total;
    state[1] = event_risk;
}

// One tile of the cross products: rows i0 .. i0 + R - 1 of the triangle at
// columns j0 .. j0 + 3 (j0 a multiple of 4), and with R2 > 0 the last R2 of
// those rows at columns j0 + 4 .. j0 + 7 as well, through the chunk's plan.
// The risk-set sums (and Efron's event sums) stay in registers from the
// chunk's start to its end; each update adds its terms into the tile of the
// information, read from the records that the strips wrote. A row joins
// with one load of its four covariates j (two with R2) and R broadcasts of
// covariate i x risk, which the second four columns share; Efron's event
// sums take the events alone. The second strip's sums are accumulators of
// their own, each with the sequence of operations it has in a tile of its
// strip: joining the strips only saves passes through the plan and
// broadcasts (Breslow's diagonal units, and the units of a last block of
// four rows).
template <int R, int R2, bool Efron>
QUILLON_KERNEL static void tile_pass(const sweep_chunk &c, int i0, int j0, double *risk_cross,
                                     double *event_cross, double *info) {
    static_assert(R2 == 0 || !Efron, "Efron's tiles keep a second set of sums in registers");
    constexpr int K = R - R2;  // the first row of the second strip's part
    constexpr int N2 = R2 > 0 ? R2 : 1;
    const std::size_t S = c.stride;
    const std::size_t T = c.triangle_stride;
    vec racc[R], eacc[R], racc2[N2];
#pragma GCC unroll 8
    for (int v = 0; v < R; v++) {
        racc[v] = load(risk_cross + at(i0 + v, T, j0));
        eacc[v] = Efron ? load(event_cross + at(i0 + v, T, j0)) : zero();
    }
#pragma GCC unroll 4
    for (int u = 0; u < R2; u++) racc2[u] = load(risk_cross + at(i0 + K + u, T, j0 + 4));
    const std::size_t strip = c.chunk * 4;
    const double *xj = c.x + (j0 / 4) * strip;
    const double *xj2 = xj + strip;
    // Covariate i0 + v times the risk lies in lane (i0 + v) % 4 of strip
    // (i0 + v) / 4.
    // So do the records' first vectors (the means, or Efron's a) of row
    // i0 + v; the second (risk-set sums, or Efron's c) of columns j0 .. j0 + 3
    // are strip j0 / 4 of the second half.
    const double *xi[R], *ra[R];
#pragma GCC unroll 8
    for (int v = 0; v < R; v++) {
        const std::size_t lane = static_cast<std::size_t>((i0 + v) / 4) * strip + (i0 + v) % 4;
        xi[v] = c.x_risk + lane;
        ra[v] = c.record_vectors + lane;
    }
    const double *rc = c.record_vectors + (S / 4 + static_cast<std::size_t>(j0 / 4)) * strip;
    const double *rc2 = rc + strip;
    for (int o = 0; o < c.n_ops; o++) {
        const sweep_op &op = c.ops[o];
        switch (op.kind) {
            case op_reset_risk:
#pragma GCC unroll 8
                for (int v = 0; v < R; v++) racc[v] = zero();
#pragma GCC unroll 4
                for (int u = 0; u < R2; u++) racc2[u] = zero();
                break;
            case op_add:
                for (int r = op.hi - 1, lo = op.lo; r >= lo; r--) {
                    const vec x = load(xj + 4 * r);
                    if (R2 > 0) {
                        const vec x2 = load(xj2 + 4 * r);
#pragma GCC unroll 8
                        for (int v = 0; v < R; v++) {
                            const vec xv = splat(xi[v] + 4 * r);
                            racc[v] = add(racc[v], mul(xv, x));
                            if (v >= K) racc2[v - K] = add(racc2[v - K], mul(xv, x2));
                        }
                    } else {
#pragma GCC unroll 8
                        for (int v = 0; v < R; v++)
                            racc[v] = add(racc[v], mul(splat(xi[v] + 4 * r), x));
                    }
                }
                if (Efron) {
                    for (int e = op.first, last = op.last; e < last; e++) {
                        const int r = c.events[e];
                        const vec x = load(xj + 4 * r);
#pragma GCC unroll 8
                        for (int v = 0; v < R; v++)
                            eacc[v] = add(eacc[v], mul(splat(xi[v] + 4 * r), x));
                    }
                }
                break;
            case op_breslow: {
                const double *rec = c.record + static_cast<std::size_t>(op.lo) * record_scalars;
                const std::size_t t4 = 4 * static_cast<std::size_t>(op.lo);
                const vec Wv = set(rec[0]), Dv = set(rec[1]);
                const vec rs = load(rc + t4);
#pragma GCC unroll 8
                for (int v = 0; v < R; v++) {
                    double *ip = info + at(i0 + v, T, j0);
                    const vec centred = sub(racc[v], mul(splat(ra[v] + t4), rs));
                    store(ip, add(load(ip), div(mul(Wv, centred), Dv)));
                }
                if (R2 > 0) {
                    const vec rs2 = load(rc2 + t4);
#pragma GCC unroll 4
                    for (int u = 0; u < R2; u++) {
                        double *ip = info + at(i0 + K + u, T, j0 + 4);
                        const vec centred = sub(racc2[u], mul(splat(ra[K + u] + t4), rs2));
                        store(ip, add(load(ip), div(mul(Wv, centred), Dv)));
                    }
                }
                break;
            }
            case op_efron: {
                vec acc[R];
#pragma GCC unroll 8
                for (int v = 0; v < R; v++) acc[v] = load(info + at(i0 + v, T, j0));
                for (int t = op.lo, end = op.hi; t < end; t++) {
                    const double *rec = c.record + static_cast<std::size_t>(t) * record_scalars;
                    const std::size_t t4 = 4 * static_cast<std::size_t>(t);
                    const vec fv = set(rec[0]), wdv = set(rec[1]);
                    const vec cj = load(rc + t4);
#pragma GCC unroll 8
                    for (int v = 0; v < R; v++) {
                        const vec centred = sub(racc[v], mul(fv, eacc[v]));
                        const vec s = mul(splat(ra[v] + t4), cj);
                        acc[v] = add(acc[v], mul(wdv, sub(centred, s)));
                    }
                }
#pragma GCC unroll 8
                for (int v = 0; v < R; v++) store(info + at(i0 + v, T, j0), acc[v]);
                break;
            }
            case op_reset_event:
#pragma GCC unroll 8
                for (int v = 0; v < R; v++) eacc[v] = zero();
                break;
        }
    }
#pragma GCC unroll 8
    for (int v = 0; v < R; v++) {
        store(risk_cross + at(i0 + v, T, j0), racc[v]);
        if (Efron) store(event_cross + at(i0 + v, T, j0), eacc[v]);
    }
#pragma GCC unroll 4
    for (int u = 0; u < R2; u++) store(risk_cross + at(i0 + K + u, T, j0 + 4), racc2[u]);
}

// The tile passes and strip passes by their sizes, for the sweep's driver.
template <bool Efron>
QUILLON_KERNEL static void tile(int rows, const sweep_chunk &c, int i0, int j0, double *risk_cross,
                                double *event_cross, double *info) {
    switch (rows) {
        case 8:
            tile_pass<8, 0, Efron>(c, i0, j0, risk_cross, event_cross, info);
            break;
        case 4:
            tile_pass<4, 0, Efron>(c, i0, j0, risk_cross, event_cross, info);
            break;
        case 2:
            tile_pass<2, 0, Efron>(c, i0, j0, risk_cross, event_cross, info);
            break;
        default:
            tile_pass<1, 0, Efron>(c, i0, j0, risk_cross, event_cross, info);
            break;
    }
}

// Breslow's tiles over both strips of a unit: rows i0 .. i0 + rows - 1 at
// columns j0 .. j0 + 3 and their last four at j0 + 4 .. j0 + 7 (rows 8 on
// the diagonal, 4 below it).
QUILLON_KERNEL static void joined_tile(int rows, const sweep_chunk &c, int i0, int j0,
                                       double *risk_cross, double *info) {
    if (rows == 8)
        tile_pass<8, 4, false>(c, i0, j0, risk_cross, nullptr, info);
    else
        tile_pass<4, 4, false>(c, i0, j0, risk_cross, nullptr, info);
}

template <bool Efron>
QUILLON_KERNEL static void strips(int count, const sweep_chunk &c, int s0, double *risk_sum,
                                  double *event_sum, double *score, double *state,
                                  bool write_scalars) {
    switch (count) {
        case 4:
            strip_pass<4, Efron>(c, s0, risk_sum, event_sum, score, state, write_scalars);
            break;
        case 3:
            strip_pass<3, Efron>(c, s0, risk_sum, event_sum, score, state, write_scalars);
            break;
        case 2:
            strip_pass<2, Efron>(c, s0, risk_sum, event_sum, score, state, write_scalars);
            break;
        default:
            strip_pass<1, Efron>(c, s0, risk_sum, event_sum, score, state, write_scalars);
            break;
    }
}
