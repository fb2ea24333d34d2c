// The preparation of a fit's inputs and the summary of its result on plain
// arrays: the checks of the rows and the order they report, the rows
// written in an order, the standardized design (its order, its stops, its
// constant columns and its scales in every range), the neighbours of the
// events against a literal loop, and the maps and the Wald statistic of
// the summary.
#include "fit_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "event_neighbours.h"
#include "fit_summary.h"
#include "test_matrix.h"

namespace {

using quillon_test::kNaN;
using quillon_test::same_bits;

const double kInf = std::numeric_limits<double>::infinity();

// Rows given as vectors; the pointers of fit_rows point into them.
struct rows_data {
    // The order of these vectors is the order in which four_rows fills them by brace
    // initialization, so a field added in the middle shifts every value after it. Status and keys
    // are doubles here; integer keys are set on the view itself.
    std::vector<double> time, status, weights, offset, keys;
    // The view borrows from this object: it stays valid only while the object lives and its
    // vectors are not resized or given new storage. A flag set to false leaves the weights or
    // offset pointer null, or the strata untouched, which stands for rows without that input.
    quillon::fit_rows view(bool with_weights = true, bool with_offset = true,
                           bool with_keys = true) const {
        quillon::fit_rows r;
        r.n = time.size();
        r.time = time.data();
        r.status.doubles = status.data();
        r.weights = with_weights ? weights.data() : nullptr;
        r.offset = with_offset ? offset.data() : nullptr;
        if (with_keys) r.strata.doubles = keys.data();
        return r;
    }
};

// Valid rows already in fit order: keys 1, 1, 2, 2 with times 1, 2 and then 2, 5. Rows 1, 3 and 4
// are events and row 2 is censored. The tests damage one property of these rows at a time, so a
// change to a value here changes expected numbers in several of them.
rows_data four_rows() {
    return {{1, 2, 2, 5}, {1, 0, 1, 1}, {1, 2, 0.5, 1}, {0.5, -1, 2, 0}, {1, 1, 2, 2}};
}

TEST(ScanRows, ReportsTheFirstFailedCheckInTheFitsOrder) {
    struct spoil {
        const char *what;
        void (*apply)(rows_data &);
        quillon::row_problem problem;
        // Whether a NaN was met anywhere, which is separate from the problem reported: a NaN in
        // one vector must still be seen when another vector's check fails first.
        bool missing;
    };
    const spoil cases[] = {
        {"nothing", [](rows_data &) {}, quillon::row_problem::none, false},
        {"time Inf", [](rows_data &r) { r.time[1] = kInf; }, quillon::row_problem::time_not_finite,
         false},
        {"time NaN", [](rows_data &r) { r.time[1] = kNaN; }, quillon::row_problem::time_not_finite,
         true},
        {"status 2", [](rows_data &r) { r.status[0] = 2; }, quillon::row_problem::status_not_binary,
         false},
        {"status NaN and time Inf",
         [](rows_data &r) {
             // The bad status is in the first row and the bad time in the last, so the expected
             // time_not_finite shows that the order is by check and not by row. The NaN in status
             // still sets missing.
             r.status[0] = kNaN;
             r.time[3] = -kInf;
         },
         quillon::row_problem::time_not_finite, true},
        {"negative weight", [](rows_data &r) { r.weights[2] = -1; },
         quillon::row_problem::weights_not_valid, false},
        {"no events",
         [](rows_data &r) {
             r.status = {0, 0, 0, 0};
         },
         quillon::row_problem::no_events, false},
        {"every event of weight 0",
         [](rows_data &r) {
             // The only positive weight is on row 2, which is censored, so there are events but
             // their weights add up to 0.
             r.weights = {0, 1, 0, 0};
         },
         quillon::row_problem::no_weighted_events, false},
        {"offset Inf", [](rows_data &r) { r.offset[3] = kInf; },
         quillon::row_problem::offset_not_finite, false},
        {"key NaN", [](rows_data &r) { r.keys[2] = kNaN; }, quillon::row_problem::strata_missing,
         true},
        {"key NaN and offset Inf",
         [](rows_data &r) {
             // The offset is checked before the keys, so the offset is the problem reported, while
             // the missing key still sets missing.
             r.keys[2] = kNaN;
             r.offset[0] = kInf;
         },
         quillon::row_problem::offset_not_finite, true},
    };
    for (const spoil &c : cases) {
        // Fresh rows for each case, so that no damage carries over. They are named because the
        // view points into them.
        rows_data r = four_rows();
        c.apply(r);
        const quillon::row_scan s = quillon::scan_rows(r.view());
        EXPECT_EQ(static_cast<int>(s.problem), static_cast<int>(c.problem)) << c.what;
        EXPECT_EQ(s.missing, c.missing) << c.what;
    }
    const quillon::row_scan s = quillon::scan_rows(four_rows().view());
    EXPECT_EQ(s.events, 3u);
    EXPECT_FALSE(s.zero_weight_event);
    EXPECT_EQ(s.offset_low, -1.0);
    EXPECT_EQ(s.offset_high, 2.0);
    // The shift is the midpoint of the lowest and highest offset, (-1 + 2) / 2 = 0.5, and not
    // their mean, which would be 0.375.
    EXPECT_EQ(quillon::offset_shift(s), 0.5);
    rows_data zero = four_rows();
    // Row 4 is an event, and rows 1 and 3 keep their positive weights, so the flag is raised
    // without the scan having to report a problem.
    zero.weights[3] = 0;
    EXPECT_TRUE(quillon::scan_rows(zero.view()).zero_weight_event);
    // no offset: the shift is +0
    const double shift = quillon::offset_shift(quillon::scan_rows(four_rows().view(true, false)));
    // The bits are compared because EXPECT_EQ would accept -0 as well.
    EXPECT_TRUE(same_bits(shift, 0.0));
}

TEST(ScanRows, TellsRowsInFitOrder) {
    struct order_case {
        std::vector<double> time, keys;
        bool with_keys, sorted;
    };
    const order_case cases[] = {
        {{1, 2, 2, 5}, {1, 1, 2, 2}, true, true},       {{1, 2, 2, 5}, {0, 0, 0, 0}, false, true},
        {{2, 1, 3, 4}, {1, 1, 1, 1}, true, false},       // time falls within a stratum
        {{5, 1, 2, 3}, {1, 2, 2, 2}, true, true},        // time falls across strata: fine
        {{1, 2, 3, 4}, {2, 1, 1, 1}, true, false},       // keys fall
        {{1, 1, 1, 1}, {0, -0.0, 0, -0.0}, true, true},  // signed zeros are one key
        {{3, 3, 3, 3}, {1, 1, 1, 1}, false, true},
    };
    for (const order_case &c : cases) {
        // Status, weights and offset stay valid, so the answer depends only on the times and keys
        // put in next.
        rows_data r = four_rows();
        r.time = c.time;
        r.keys = c.keys;
        EXPECT_EQ(quillon::scan_rows(r.view(true, true, c.with_keys)).sorted, c.sorted);
    }
    // integer keys compare as integers
    rows_data r = four_rows();
    // The keys rise strictly, so each row is a stratum of its own and the tied times do not
    // matter. The view only points at this vector, which must outlive the scan.
    const std::vector<int> keys = {INT_MIN + 1, -3, 7, INT_MAX};
    quillon::fit_rows v = r.view(true, true, false);
    v.strata.ints = keys.data();
    EXPECT_TRUE(quillon::scan_rows(v).sorted);
}

TEST(ArrangeRows, WritesTheRowsInTheGivenOrderWithTheirStrata) {
    rows_data r = four_rows();
    r.weights[1] = 0;  // a censored row of weight 0
    r.weights[0] = 0;  // and an event of weight 0
    // Rows 2 and 4 form the stratum of key 1 with times 2 and 5, and rows 1 and 3 that of key 2
    // with times 1 and 2. The order below is therefore 2, 4, 1, 3, counted from 1.
    r.keys = {2, 1, 2, 1};
    const int order[] = {2, 4, 1, 3};  // R's order: by key, then time
    std::vector<double> time(4), weights(4), offset(4);
    std::vector<int> status(4), end(4), stratum(4), last(4);
    const quillon::arranged_rows out = {time.data(), status.data(),  weights.data(), offset.data(),
                                        end.data(),  stratum.data(), last.data()};
    const int n_strata = quillon::arrange_rows(r.view(), order, true, 0.25, out);
    EXPECT_EQ(n_strata, 2);
    EXPECT_EQ(time, (std::vector<double>{2, 5, 1, 2}));
    EXPECT_EQ(status, (std::vector<int>{0, 1, 0, 1}));  // the weight-0 event is censored
    EXPECT_EQ(weights, (std::vector<double>{0, 1, 0, 0.5}));
    // The shift of 0.25 is subtracted from each offset after it is gathered: row 2 comes first and
    // gives -1 - 0.25 = -1.25, and row 3 comes last and gives 2 - 0.25 = 1.75.
    EXPECT_EQ(offset, (std::vector<double>{-1.25, -0.25, 0.25, 1.75}));
    EXPECT_EQ(end, (std::vector<int>{0, 1, 0, 1}));
    // Strata are numbered from 1 in the order they are written, whatever their keys. An end marker
    // of 1 sits on the last row of each, and last holds that row's position counted from 1, here 2
    // and 4. Only as many entries of last are checked as there are strata.
    EXPECT_EQ(stratum, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(last[0], 2);
    EXPECT_EQ(last[1], 4);

    // In fit order already, without weights or offset: only what differs
    // from the caller's vectors is written.
    rows_data s = four_rows();
    // The filler -7 is no valid status, so an entry left unwritten would show. The null time
    // pointer below means the times are not to be written, as the caller's own are already in
    // order.
    std::vector<int> status2(4, -7), end2(4), stratum2(4), last2(4);
    std::vector<double> weights2(4), offset2(4);
    const quillon::arranged_rows some = {nullptr,        status2.data(), weights2.data(),
                                         offset2.data(), end2.data(),    stratum2.data(),
                                         last2.data()};
    // Without keys all the rows are one stratum: the result is 1 and only the last row is marked
    // as an end. Missing weights are written as 1 and a missing offset as 0.
    EXPECT_EQ(quillon::arrange_rows(s.view(false, false, false), nullptr, false, 0.0, some), 1);
    EXPECT_EQ(status2, (std::vector<int>{1, 0, 1, 1}));
    EXPECT_EQ(weights2, (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(offset2, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(end2, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(last2[0], 4);

    // the response in the caller's order, with start times in front
    std::vector<double> entry = {0, 1, 1, 2}, y(12);
    quillon::fit_rows with_entry = s.view();
    with_entry.entry = entry.data();
    quillon::write_response(with_entry, y.data());
    // The response is stored by column: four entry times, then four times, then four statuses,
    // which is why y has room for 12.
    EXPECT_EQ(y, (std::vector<double>{0, 1, 1, 2, 1, 2, 2, 5, 1, 0, 1, 1}));
}

std::vector<double> random_column(std::mt19937_64 &g, std::size_t n, double scale, double shift) {
    std::normal_distribution<double> d;
    std::vector<double> v(n);
    for (double &x : v) x = d(g) * scale + shift;
    return v;
}

TEST(StandardizeDesign, AnOrderGivesTheBitsOfTheColumnsGatheredFirst) {
    std::mt19937_64 g(11);
    for (std::size_t n : {1u, 3u, 4u, 5u, 511u, 512u, 513u, 2050u}) {
        const int p = 3;
        std::vector<double> x;
        for (int j = 0; j < p; j++) {
            // The columns have spreads near 1, 16 and 256 and means near 0, 10 and 20, so a result
            // stored under the wrong column would show.
            const std::vector<double> c = random_column(g, n, std::ldexp(1.0, 4 * j), 10.0 * j);
            x.insert(x.end(), c.begin(), c.end());
        }
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 1);
        std::shuffle(order.begin(), order.end(), g);
        std::vector<double> gathered(x.size());
        // The order counts from 1, hence the - 1. Gathering first and passing no order must match
        // passing the order to the bit, which needs the sums to run over the rows in the same
        // sequence, since floating-point addition depends on it.
        for (int j = 0; j < p; j++)
            for (std::size_t i = 0; i < n; i++)
                gathered[j * n + i] = x[j * n + static_cast<std::size_t>(order[i] - 1)];
        std::vector<double> a(x.size()), b(x.size());
        std::vector<quillon::column_standard> ca(p), cb(p);
        ASSERT_EQ(quillon::standardize_design(n, p, x.data(), order.data(), a.data(), ca.data()),
                  p);
        ASSERT_EQ(quillon::standardize_design(n, p, gathered.data(), nullptr, b.data(), cb.data()),
                  p);
        EXPECT_TRUE(same_bits(a, b)) << "n = " << n;
        for (int j = 0; j < p; j++) {
            EXPECT_TRUE(same_bits(ca[j].center, cb[j].center));
            EXPECT_TRUE(same_bits(ca[j].scale, cb[j].scale));
            EXPECT_TRUE(same_bits(ca[j].max_abs, cb[j].max_abs));
        }
    }
}

TEST(StandardizeDesign, TheScaleIsThePowerOfTwoNearestTheSpreadInEveryRange) {
    std::mt19937_64 g(5);
    // At the ends of this range a squared deviation, near 2^2000 or 2^-2000, overflows or
    // underflows a double, so the spread cannot come from plain squares. The reference below
    // relies on long double having a wider exponent range.
    for (int e = -1000; e <= 1000; e += 37) {
        const std::size_t n = 301;
        const std::vector<double> v = random_column(g, n, std::ldexp(1.0, e), std::ldexp(3.0, e));
        // the spread, summed about the mean in long double as a check
        long double mean = 0, squares = 0;
        for (double x : v) mean += x;
        mean /= n;
        for (double x : v) squares += (x - mean) * (x - mean);
        const double sd = static_cast<double>(std::sqrt(squares / (n - 1)));
        std::vector<double> out(n);
        quillon::column_standard c;
        ASSERT_EQ(quillon::standardize_design(n, 1, v.data(), nullptr, out.data(), &c), 1);
        EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(quillon::column_kind::spread));
        int k = 0;
        // frexp returns a fraction in [0.5, 1), and exactly 0.5 only for a power of two.
        EXPECT_EQ(std::frexp(c.scale, &k), 0.5) << "a power of two, e = " << e;
        const double ratio = sd / c.scale;
        // Nearest is meant as a ratio: a spread of 3 takes 4 (ratio 0.75) and not 2 (ratio 1.5,
        // above sqrt(2)). The small tolerance allows for the spread being computed another way
        // here.
        EXPECT_GE(ratio, std::sqrt(0.5) * (1 - 1e-12)) << e;
        EXPECT_LE(ratio, std::sqrt(2.0) * (1 + 1e-12)) << e;
        EXPECT_LE(std::fabs(c.center - static_cast<double>(mean)), 1e-12 * sd) << e;
        double largest = 0;
        for (std::size_t i = 0; i < n; i++) {
            EXPECT_TRUE(same_bits(out[i], (v[i] - c.center) / c.scale));
            largest = std::max(largest, std::fabs(out[i]));
        }
        EXPECT_EQ(c.max_abs, largest);
    }
}

TEST(StandardizeDesign, StopsAtTheFirstColumnThatCannotBeStandardized) {
    const std::size_t n = 6;
    std::vector<double> x = {1,    2, 3,    4,    5, 6,  // fine
                             -0.0, 0, 0,    -0.0, 0, 0,  // constant, first value -0
                             1,    2, kInf, 4,    5, 6,  // not finite
                             1,    1, 1,    1,    1, 1};
    std::vector<double> out(x.size(), 99);
    std::vector<quillon::column_standard> c(4);
    // The result counts the columns processed, including the one that stopped the work: the third
    // column fails and the fourth is not reached. When the last column fails the result equals the
    // number of columns, as with the single column below, so the kind of the last one must be read
    // too.
    EXPECT_EQ(quillon::standardize_design(n, 4, x.data(), nullptr, out.data(), c.data()), 3);
    EXPECT_EQ(static_cast<int>(c[1].kind), static_cast<int>(quillon::column_kind::constant));
    EXPECT_TRUE(same_bits(c[1].center, -0.0));
    EXPECT_EQ(c[1].scale, 1.0);
    // Every row must become +0 whichever sign its zero had. The centre's sign matters: -0 - (-0)
    // is +0, but with a centre of +0 the first row would give -0.
    for (std::size_t i = 0; i < n; i++) EXPECT_TRUE(same_bits(out[n + i], 0.0));
    EXPECT_EQ(static_cast<int>(c[2].kind), static_cast<int>(quillon::column_kind::not_finite));
    x[2 * n + 2] = kNaN;
    EXPECT_EQ(quillon::standardize_design(n, 4, x.data(), nullptr, out.data(), c.data()), 3);
    // values whose deviations from their mean overflow
    const double big = std::numeric_limits<double>::max();
    // The mean is big / 2, so the first value deviates from it by -1.5 big, beyond the range of a
    // double.
    std::vector<double> wide = {-big, big, big, big};
    quillon::column_standard w;
    EXPECT_EQ(quillon::standardize_design(4, 1, wide.data(), nullptr, out.data(), &w), 1);
    EXPECT_EQ(static_cast<int>(w.kind), static_cast<int>(quillon::column_kind::too_large));
    // a whole double range apart, but centred without overflow
    std::vector<double> range = {-1.5e308, 1.4e308, 0.25e308, -0.5e308};
    EXPECT_EQ(quillon::standardize_design(4, 1, range.data(), nullptr, out.data(), &w), 1);
    EXPECT_EQ(static_cast<int>(w.kind), static_cast<int>(quillon::column_kind::spread));
    EXPECT_NEAR(w.center, -0.0875e308, 1e293);
    EXPECT_EQ(w.scale, std::ldexp(1.0, 1023));
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
    // no rows, no columns
    EXPECT_EQ(quillon::standardize_design(0, 1, x.data(), nullptr, out.data(), &w), 1);
    EXPECT_EQ(static_cast<int>(w.kind), static_cast<int>(quillon::column_kind::constant));
    EXPECT_EQ(quillon::standardize_design(5, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

// The first test of the monotone-likelihood rule, as its definition reads.
void literal_neighbours(const quillon::neighbour_rows &r, const double *v, int *larger,
                        int *smaller) {
    *larger = *smaller = 0;
    // Written as q + 1 < n_obs because n_obs - 1 would wrap around for no rows.
    for (std::size_t q = 0; q + 1 < r.n_obs; q++) {
        // A pair is an event of positive weight and the row right after it in the same stratum,
        // also of positive weight and, with entry times, entered strictly before the event. Equal
        // values in a pair set neither flag.
        const bool pair = r.status[q] == 1 && r.weights[q] > 0 && r.stratum_end[q] == 0 &&
                          r.weights[q + 1] > 0 && (!r.entry || r.entry[q + 1] < r.time[q]);
        if (!pair) continue;
        if (v[q] < v[q + 1]) *larger = 1;
        if (v[q] > v[q + 1]) *smaller = 1;
    }
}

TEST(EventNeighbours, EqualTheirDefinitionOnRandomRows) {
    std::mt19937_64 g(17);
    std::uniform_int_distribution<int> small(0, 3);
    for (int rep = 0; rep < 300; rep++) {
        const std::size_t n = 1 + g() % 14;
        std::vector<double> time(n), weights(n), entry(n), v(n);
        std::vector<int> status(n), end(n);
        for (std::size_t q = 0; q < n; q++) {
            // Integer division gives tied times in threes: 1, 1, 1, 2, 2, 2 and so on.
            time[q] = q / 3 + 1.0;
            weights[q] = small(g) == 0 ? 0.0 : 1.0;
            status[q] = small(g) > 0;
            end[q] = q + 1 == n || small(g) == 0;
            // Entry falls between 1.5 before and 1.5 after the row's own time, so the next row is
            // sometimes at risk at an event and sometimes not.
            entry[q] = time[q] - 1.5 + small(g);
            // mostly falling values, so that both outcomes occur
            v[q] = -static_cast<double>(q) + (small(g) == 0 ? small(g) : 0);
        }
        for (bool with_entry : {false, true}) {
            const quillon::neighbour_rows r = {n,
                                               time.data(),
                                               status.data(),
                                               weights.data(),
                                               end.data(),
                                               with_entry ? entry.data() : nullptr};
            const double *columns[1] = {v.data()};
            // Starting from -1 shows that both flags are written even when the answer is 0.
            int larger = -1, smaller = -1, want_larger = -1, want_smaller = -1;
            quillon::event_neighbours(r, 1, columns, &larger, &smaller);
            literal_neighbours(r, v.data(), &want_larger, &want_smaller);
            EXPECT_EQ(larger, want_larger) << rep;
            EXPECT_EQ(smaller, want_smaller) << rep;
        }
    }
}

TEST(SummarizeFit, MapsBackExactlyAndFormsTheWaldStatistic) {
    // two columns with scales 2 and 1/4, a covariance with correlation 0.6
    const double coef[] = {0.8, -0.3}, u[] = {1e-3, -2e-3}, scale[] = {2.0, 0.25};
    const double init[] = {0.1, 0.2}, max_abs[] = {3.0, 2.5};
    const double imat[] = {0.04, 0.6 * 0.2 * 0.5, 0.6 * 0.2 * 0.5, 0.25};
    std::vector<double> column(8, 0.0), time(4, 1.0), weights(4, 1.0);
    std::vector<int> status = {1, 0, 1, 0}, end = {0, 0, 0, 1};
    const double *columns[2] = {column.data(), column.data() + 4};
    // The struct only points at the arrays above, which lets the later cases swap imat or u and
    // summarize again with the same scratch space.
    quillon::fitted_design fit{
        2,      coef, imat,    u,
        scale,  init, max_abs, {4, time.data(), status.data(), weights.data(), end.data(), nullptr},
        columns};
    double b[2], v[4], score[2], step[2];
    int vanished[2], larger[2], smaller[2];
    quillon::fit_summary out{b, v, score, step, vanished, larger, smaller};
    std::vector<double> scratch(quillon::fit_summary_doubles(2));
    std::vector<double *> rows(quillon::fit_summary_pointers(2));
    std::vector<int> index(quillon::fit_summary_ints(2));
    quillon::summarize_fit(fit, out, scratch.data(), rows.data(), index.data());
    // Coefficients are divided by their scale and scores multiplied by it: 0.8 / 2 = 0.4 and 1e-3
    // * 2 = 2e-3. A covariance is divided by both scales, 0.25 / 0.25 / 0.25 = 4. With powers of
    // two this adds no rounding, so exact comparisons hold.
    EXPECT_EQ(b[0], 0.4);
    EXPECT_EQ(b[1], -1.2);
    EXPECT_EQ(score[0], 2e-3);
    EXPECT_EQ(score[1], -5e-4);
    EXPECT_EQ(v[0], 0.01);
    EXPECT_EQ(v[1], imat[1] / 2.0 / 0.25);
    EXPECT_EQ(v[3], 4.0);
    EXPECT_TRUE(same_bits(step[0], (imat[0] * u[0] + imat[2] * u[1]) / 2.0));
    EXPECT_EQ(vanished[0] + vanished[1], 0);
    // delta' V^-1 delta in closed form for a 2 x 2 matrix
    const double d0 = coef[0] - init[0], d1 = coef[1] - init[1];
    const double det = imat[0] * imat[3] - imat[1] * imat[2];
    const double wald = (imat[3] * d0 * d0 - 2 * imat[1] * d0 * d1 + imat[0] * d1 * d1) / det;
    EXPECT_NEAR(out.wald, wald, 1e-13 * wald);
    // the step moves no linear predictor by more than 0.1: the bound
    // sum |step_std| * max_abs is far below it
    EXPECT_TRUE(out.small_step);
    // constant columns: no event is followed by another value
    EXPECT_EQ(larger[0] + smaller[0] + larger[1] + smaller[1], 0);

    // A vanished pivot leaves its column out of the Wald statistic and of
    // the bound; a singular covariance gives NaN.
    const double vanished_imat[] = {0.04, 0.0, 0.0, 0.0};
    fit.imat = vanished_imat;
    quillon::summarize_fit(fit, out, scratch.data(), rows.data(), index.data());
    EXPECT_EQ(vanished[1], 1);
    // Only the first column is left, so the statistic is 0.49 / 0.04 = 12.25.
    EXPECT_NEAR(out.wald, d0 * d0 / 0.04, 1e-13);
    // The determinant is 0.04 * 0.25 - 0.1 * 0.1 = 0 although neither diagonal entry is 0, unlike
    // the vanished column above.
    const double singular[] = {0.04, 0.1, 0.1, 0.25};
    fit.imat = singular;
    quillon::summarize_fit(fit, out, scratch.data(), rows.data(), index.data());
    EXPECT_TRUE(std::isnan(out.wald));
    // a step that moves the linear predictor
    const double big_u[] = {100.0, 0.0};
    // The good covariance has to be put back, as fit still points at the singular one. The
    // standardized step is then 0.04 * 100 = 4 and 0.06 * 100 = 6, and the bound 4 * 3 + 6 * 2.5 =
    // 27 is far above 0.1.
    fit.imat = imat;
    fit.u = big_u;
    quillon::summarize_fit(fit, out, scratch.data(), rows.data(), index.data());
    EXPECT_FALSE(out.small_step);
}

}  // namespace
