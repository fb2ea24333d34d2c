// libFuzzer harness for the whole fit on plain arrays: up to 64 observations
// and 6 covariates with arbitrary times, event codes, stratum markers,
// weights, offsets, covariates and starting coefficients (NaN and infinities
// included), either tie method, an iteration limit from -2 to 30 and
// arbitrary tolerances.
//
// Every array, every matrix row and the work block is its own exact
// allocation, so AddressSanitizer sees any access outside the sizes the
// engine was given; the block is carved by the engine's own layout
// (carve_work_block, whose check that it takes exactly work_block_size
// doubles is live in this build). The fit runs twice, with different
// garbage in the scratch and result storage, and must give the same bits
// both times: the engine may not depend on what that storage held. The
// iteration count and status code must lie in their documented ranges.
//
// The same data then get entry times (arbitrary doubles, at or after their
// row's time too, which the entry point refuses but the engine must survive)
// and are fitted as counting-process data, twice with different garbage in
// the scratch, the copy and the results: the same bits both times, in range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "engine.h"
#include "fuzz_input.h"
#include "sweep_isa.h"
#include "work_block.h"

namespace {

// Storage for the scratch and results of one fit, at exact sizes.
struct fit_storage {
    int n_var;
    size_t block_size;
    std::unique_ptr<double[]> block;
    fuzz::row_matrix imat;
    std::unique_ptr<double[]> coef, u, loglik, sctest;
    quillon::fit_status status = {quillon::fit_end::interrupted, -12345, -12345};

    fit_storage(int p, const double *init_coef, double garbage)
        : n_var(p),
          block_size(quillon::work_block_size(p)),
          block(fuzz::exact_array<double>(block_size)),
          imat(p, p),
          coef(fuzz::exact_array<double>(p)),
          u(fuzz::exact_array<double>(p)),
          loglik(fuzz::exact_array<double>(2)),
          sctest(fuzz::exact_array<double>(1)) {
        for (size_t k = 0; k < block_size; k++) block[k] = garbage;
        for (int i = 0; i < p; i++) u[i] = garbage;
        for (int i = 0; i < p; i++)
            for (int j = 0; j < p; j++) imat.view()[i][j] = garbage;
        for (int i = 0; i < p; i++) coef[i] = init_coef[i];
        loglik[0] = loglik[1] = sctest[0] = garbage;
    }

    quillon::fit_result result() {
        return {coef.get(), u.get(), imat.view(), loglik.get(), sctest.get()};
    }
    void fit(const quillon::fit_data &data, const quillon::fit_control &control) {
        status = quillon::fit_model(data, control, block.get(), result());
    }
    void fit_intervals(const quillon::fit_data &data, const double *entry,
                       const quillon::fit_control &control, double garbage) {
        const size_t size = quillon::interval_block_size(data.n_obs, n_var);
        auto space = fuzz::exact_array<double>(size);
        for (size_t k = 0; k < size; k++) space[k] = garbage;
        auto columns = fuzz::exact_array<const double *>(n_var);
        status = quillon::fit_intervals(data, entry, control, block.get(),
                                        {space.get(), columns.get()}, result());
    }

    // Bit for bit; with nan_equal, any NaN equals any other (see
    // fuzz::same_values).
    bool same_as(fit_storage &o, bool nan_equal = false) {
        auto same = nan_equal ? fuzz::same_values : fuzz::same_bits;
        if (!same(coef.get(), o.coef.get(), n_var) || !same(u.get(), o.u.get(), n_var) ||
            !same(loglik.get(), o.loglik.get(), 2) || !same(sctest.get(), o.sctest.get(), 1) ||
            status.end != o.status.end || status.rank != o.status.rank ||
            status.iterations != o.status.iterations)
            return false;
        for (int i = 0; i < n_var; i++)
            if (!same(imat.view()[i], o.imat.view()[i], n_var)) return false;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::byte_reader in(data, size);
    const int n_obs = in.small_int(0, 64);
    const int n_var = in.small_int(0, 6);
    const int ties = in.small_int(0, 1);
    const int max_iter = in.small_int(-2, 30);
    const double conv_tol = in.real();
    const double pivot_tol = in.real();

    auto times = fuzz::exact_array<double>(n_obs);
    auto status = fuzz::exact_array<int>(n_obs);
    auto strata = fuzz::exact_array<int>(n_obs);
    auto weights = fuzz::exact_array<double>(n_obs);
    auto offsets = fuzz::exact_array<double>(n_obs);
    for (int q = 0; q < n_obs; q++) {
        times[q] = in.real();
        status[q] = in.code();
        strata[q] = in.code();
        weights[q] = in.real();
        offsets[q] = in.real();
    }
    fuzz::row_matrix covariates(n_var, n_obs);
    for (int j = 0; j < n_var; j++)
        for (int q = 0; q < n_obs; q++) covariates.view()[j][q] = in.real();
    auto init_coef = fuzz::exact_array<double>(n_var);
    for (int j = 0; j < n_var; j++) init_coef[j] = in.real();

    const quillon::fit_data fit = {
        n_obs,         n_var,         times.get(),  status.get(), covariates.view(),
        offsets.get(), weights.get(), strata.get(), ties};
    const quillon::fit_control control = {max_iter, conv_tol, pivot_tol};

    fit_storage first(n_var, init_coef.get(), std::numeric_limits<double>::quiet_NaN());
    first.fit(fit, control);
    require(first.status.end != quillon::fit_end::interrupted);
    fit_storage second(n_var, init_coef.get(), 1e300);
    second.fit(fit, control);
    require(first.same_as(second));

    // A stop poll asked after every `interval` units of work that says stop
    // at its stop_at-th question (never, for 0). Asking changes no bit; a
    // stop ends the fit at once, as interrupted, inside its arrays.
    struct questions {
        int asked, stop_at;
    } count = {0, in.small_int(0, 12)};
    quillon::stop_poll poll = {[](void *context) {
                                   questions *q = static_cast<questions *>(context);
                                   return ++q->asked == q->stop_at;
                               },
                               &count};
    poll.interval = static_cast<uint64_t>(in.small_int(1, 256));
    quillon::fit_data polled = fit;
    polled.stop = &poll;
    fit_storage third(n_var, init_coef.get(), std::numeric_limits<double>::quiet_NaN());
    third.fit(polled, control);
    if (count.stop_at != 0 && count.asked == count.stop_at) {
        require(third.status.end == quillon::fit_end::interrupted);
    } else {
        require(first.same_as(third));
    }

    // One sweep at the starting coefficients on every instruction set the
    // CPU offers: each must stay inside its arrays and all give the same bits
    // (NaNs aside: their sign may differ between a lane and a scalar).
    std::unique_ptr<fit_storage> reference;
    for (quillon::sweep_isa isa : quillon::all_sweep_isas) {
        if (!quillon::sweep_isa_available(isa)) continue;
        auto s = std::make_unique<fit_storage>(n_var, init_coef.get(),
                                               std::numeric_limits<double>::quiet_NaN());
        // The sweep's contract: the score and the whole information are
        // zero on entry; the scratch is not.
        s->loglik[1] = 0.0;
        for (int i = 0; i < n_var; i++) {
            s->u[i] = 0.0;
            for (int j = 0; j < n_var; j++) s->imat.view()[i][j] = 0.0;
        }
        quillon::risk_set_sweep_isa(isa, fit, s->coef.get(), s->u.get(), s->imat.view(),
                                    &s->loglik[1],
                                    quillon::carve_work_block(s->block.get(), n_var));
        s->loglik[0] = s->sctest[0] = 0.0;
        if (reference) {
            require(reference->same_as(*s, true));
        } else {
            reference = std::move(s);
        }
    }

    // Counting-process data: each entry is the row's time less a small
    // whole number of units, or any double.
    auto entry = fuzz::exact_array<double>(n_obs);
    for (int q = 0; q < n_obs; q++) {
        const int k = in.small_int(0, 7);
        entry[q] = k < 6 ? times[q] - 0.5 * k : in.real();
    }
    fit_storage intervals(n_var, init_coef.get(), std::numeric_limits<double>::quiet_NaN());
    intervals.fit_intervals(fit, entry.get(), control, std::numeric_limits<double>::quiet_NaN());
    fit_storage again(n_var, init_coef.get(), 1e300);
    again.fit_intervals(fit, entry.get(), control, -1e300);
    require(intervals.same_as(again));
    require(intervals.status.end != quillon::fit_end::interrupted);
    require(intervals.status.rank >= -n_var && intervals.status.rank <= n_var);

    const quillon::fit_status st = first.status;
    if (max_iter == 0) {
        require(st.iterations == 0 && st.end == quillon::fit_end::no_iteration);
    } else if (max_iter < 0) {
        require(st.iterations == 1 && st.end == quillon::fit_end::iteration_limit);
    } else {
        require(st.iterations >= 1 && st.iterations <= max_iter);
        require(st.end == quillon::fit_end::converged ||
                (st.end == quillon::fit_end::iteration_limit && st.iterations == max_iter));
    }
    require(st.rank >= -n_var && st.rank <= n_var);
    return 0;
}
