// The hazard terms of one tied group, shared by the residual passes.
//
// A group at time t holds d events with total weight W. The risk set R has
// the sums S0 = sum r_i and S1 = sum r_i x_i (r_i = w_i exp(eta_i)), its
// events E0 and E1. Breslow's method gives the group one term with
// denominator S0; Efron's gives it d terms k = 0..d-1 with
//   f_k = k / d,  S0_k = S0 - f_k E0,  xbar_k = (S1 - f_k E1) / S0_k,
// each carrying the mean weight W / d, so that its hazard increment is
// h_k = (W / d) / S0_k. A row of R that is not one of the group's events is
// at risk with weight 1 in every term; the group's own events are at risk
// with weight 1 - f_k in term k (they leave the risk set gradually). From
// these the residuals need
//   hazard        H  = sum_k h_k               (exposure of the other rows)
//   event_hazard  He = sum_k (1 - f_k) h_k     (exposure of the group's events)
//   xhazard       A  = sum_k h_k xbar_k
//   event_xhazard Ae = sum_k (1 - f_k) h_k xbar_k
//   mean          the events' mean, (1/d) sum_k xbar_k
// Under Breslow (one term, f = 0) He = H = W / S0, Ae = A = H xbar and the
// mean is xbar = S1 / S0. At d = 1 the two methods agree.
#ifndef QUILLON_TIED_GROUP_H
#define QUILLON_TIED_GROUP_H

namespace quillon {

// The group's sums, read only.
struct tied_group {
    int event_count;           // d >= 1
    double event_weight;       // W
    double risk_total;         // S0
    double event_risk;         // E0 (Efron)
    const double *risk_xsum;   // S1, n_var
    const double *event_xsum;  // E1, n_var (Efron)
};

// The terms, written by tied_group_terms.
struct group_hazard {
    double hazard;
    double event_hazard;
    double *xhazard;        // n_var
    double *event_xhazard;  // n_var
    double *mean;           // n_var
};

// ties: 0 Breslow, 1 Efron.
void tied_group_terms(int n_var, int ties, const tied_group &g, group_hazard &out);

}  // namespace quillon

#endif
