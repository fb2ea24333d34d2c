// A test oracle for the risk-set sweep: the plain scalar loop, one step at a
// time, with every sum taken in the documented order. It is deliberately
// unoptimised so that it can be checked by reading; the engine's sweep must
// reproduce its results to the last bit.
#ifndef QUILLON_REFERENCE_SWEEP_H
#define QUILLON_REFERENCE_SWEEP_H

namespace quillon_test {

// One backward pass at coefficients b over n_obs observations (covariates[j][q]
// is covariate j of observation q). Adds the log partial likelihood into
// *loglik, the score into u and the information into the diagonal and upper
// triangle of imat. risk_xsum, event_xsum (n_var) and the n_var x n_var
// matrices risk_xxsum, event_xxsum are scratch; the event sums must be zero on
// entry and are zero again on return. ties: 0 Breslow, 1 Efron.
void reference_sweep(int n_obs, int n_var, const double *times, const int *status,
                     const double *const *covariates, const double *offsets, const double *weights,
                     const int *strata, int ties, const double *b, double *u, double **imat,
                     double *loglik, double *risk_xsum, double **risk_xxsum, double *event_xsum,
                     double **event_xxsum);

}  // namespace quillon_test

#endif
