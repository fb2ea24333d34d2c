// Running sums that rows leave as well as join (the risk sets of
// counting-process data).
//
// A plain running sum that adds a row's terms when it joins and subtracts
// them when it leaves keeps a rounding error of about one ulp of the largest
// total it has held: once rows with a huge risk have left, what remains can
// be all error. Here each sum is carried as hi + lo, where every addition
// keeps its own rounding error exactly (Knuth's two-sum, exact in IEEE
// arithmetic as long as nothing contracts or reassociates it, which the
// build's -ffp-contract=off ensures) and lo gathers those errors. The error
// of hi + lo is then about one ulp of the current total plus n ulp^2 of the
// mass that went through, so a total that falls far below the mass that
// passed through it keeps its digits.
#ifndef QUILLON_TWO_SUM_H
#define QUILLON_TWO_SUM_H

namespace quillon {

inline void two_sum_add(double &hi, double &lo, double x) {
    const double s = hi + x;
    const double v = s - hi;
    lo += (hi - (s - v)) + (x - v);
    hi = s;
}

}  // namespace quillon

#endif
