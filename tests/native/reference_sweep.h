// A test oracle for the risk-set sweep: the plain scalar loop, one step at a
// time, with every sum taken in the documented order. It is deliberately
// unoptimised so that it can be checked by reading; the engine's sweep must
// reproduce its results to the last bit.
#ifndef QUILLON_REFERENCE_SWEEP_H
#define QUILLON_REFERENCE_SWEEP_H

namespace quillon_test {

// The sums of one tied group with events, as the sweep has them when the
// group's last row is added.
struct reference_group {
    int event_count;
    double event_weight;
    double event_risk;
    bool event_weighted;  // an event of the group has a weight other than 0
    double risk_total;
};

// The tied-group update of the literal sweep: Breslow's (ties 0) or
// Efron's (ties 1) terms of a group with events into u, the upper triangle
// of imat and *loglik, from the risk-set sums (risk_xxsum's triangle j <= i)
// and the event sums, which it sets back to zero. A group whose events all
// weigh 0 adds nothing. Shared by the literal loops of right-censored and
// of counting-process data.
void reference_group_update(int n_var, int ties, const reference_group &g, const double *risk_xsum,
                            const double *const *risk_xxsum, double *event_xsum,
                            double **event_xxsum, double *u, double **imat, double *loglik);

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
