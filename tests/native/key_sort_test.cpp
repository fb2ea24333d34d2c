// The stable sort of row numbers by a double key, in both of its kinds of
// storage, against std::stable_sort of each stratum: keys with many ties,
// both zeros, infinities and subnormals, keys that differ in one byte only
// (an odd number of radix moves) or in all eight, sorted and reversed runs,
// and strata of every size from none and one row to thousands, on both
// sides of the switch from insertion to radix.
#include "key_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

enum class keys { ties, all_equal, specials, low_byte, wide, sorted, reversed };

struct key_case {
    const char *name;
    keys kind;
};

const key_case kKeys[] = {
    {"many ties", keys::ties},        {"all equal", keys::all_equal},
    {"specials", keys::specials},     {"one byte differs", keys::low_byte},
    {"all bytes differ", keys::wide}, {"sorted", keys::sorted},
    {"reversed", keys::reversed},
};

std::vector<double> make_keys(keys kind, int n, std::mt19937_64 &rng) {
    const double specials[] = {0.0, -0.0, -kInf, kInf, -1.5, 1e-310, -1e-310, 7.0, 7.0};
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> v(n);
    for (int q = 0; q < n; q++) {
        switch (kind) {
            case keys::ties:
                v[q] = static_cast<double>(rng() % 5) - 2.0;
                break;
            case keys::all_equal:
                v[q] = -3.25;
                break;
            case keys::specials:
                v[q] = specials[rng() % 9];
                break;
            case keys::low_byte:
                v[q] = 1.0 + static_cast<double>(rng() % 7) * std::ldexp(1.0, -52);
                break;
            case keys::wide:
                v[q] = unit(rng) * ((rng() & 1) ? 1e300 : 1e-300);
                break;
            case keys::sorted:
                v[q] = std::floor(q / 3.0);
                break;
            case keys::reversed:
                v[q] = -std::floor(q / 3.0) * 0.1;
                break;
        }
    }
    return v;
}

// Stratum ends (1 on a stratum's last row) for strata of the given sizes.
std::vector<int> stratum_ends(const std::vector<int> &sizes) {
    std::vector<int> ends;
    for (int size : sizes) {
        for (int k = 0; k < size; k++) ends.push_back(k + 1 == size);
    }
    return ends;
}

// The stable order of each stratum's rows by key, by std::stable_sort.
std::vector<int> want_order(const std::vector<double> &key, const std::vector<int> &sizes) {
    std::vector<int> order(key.size());
    std::iota(order.begin(), order.end(), 0);
    int lo = 0;
    for (int size : sizes) {
        std::stable_sort(order.begin() + lo, order.begin() + lo + size,
                         [&](int a, int b) { return key[a] < key[b]; });
        lo += size;
    }
    return order;
}

// The sort into order, its scratch and order prefilled with junk, and the
// stratum sizes that after() saw.
template <class Key, class Row>
std::vector<int> sorted(const std::vector<double> &key, const std::vector<int> &ends,
                        std::vector<int> *seen) {
    const std::size_t n = key.size();
    std::vector<Key> keys(2 * n + 1, Key(12345));
    std::vector<Row> rows(n + 1, Row(-7)), order(n + 1, Row(-7));
    const bool done = quillon::stable_key_sort_strata(
        static_cast<int>(n), key.data(), ends.data(),
        quillon::key_sort_scratch<Key, Row>{keys.data(), rows.data()}, order.data(), [seen](int m) {
            seen->push_back(m);
            return false;
        });
    EXPECT_TRUE(done);
    EXPECT_EQ(order[n], Row(-7)) << "wrote past the end";
    return std::vector<int>(order.begin(), order.begin() + n);
}

TEST(KeySort, IsTheStableSortOfEachStratum) {
    const std::vector<std::vector<int>> layouts = {
        {},   {1},    {2},       {31},        {32},        {33},
        {64}, {5000}, {1, 1, 1}, {32, 1, 33}, {300, 2, 7}, {1000, 1000, 3000},
    };
    std::mt19937_64 rng(15);
    for (const key_case &c : kKeys) {
        for (const std::vector<int> &sizes : layouts) {
            const std::vector<int> ends = stratum_ends(sizes);
            const std::vector<double> key = make_keys(c.kind, static_cast<int>(ends.size()), rng);
            const std::vector<int> want = want_order(key, sizes);
            std::string where = std::string(c.name) + ", strata";
            for (int size : sizes) where += " " + std::to_string(size);
            std::vector<int> seen_block, seen_plain;
            EXPECT_EQ((sorted<double, double>(key, ends, &seen_block)), want) << where;
            EXPECT_EQ((sorted<std::uint64_t, int>(key, ends, &seen_plain)), want) << where;
            EXPECT_EQ(seen_block, sizes) << where;
            EXPECT_EQ(seen_plain, sizes) << where;
        }
    }
}

// True from after() stops at once: the strata before are sorted, nothing
// after is touched.
TEST(KeySort, StopsWhenAsked) {
    const std::vector<int> sizes = {40, 5, 40};
    const std::vector<int> ends = stratum_ends(sizes);
    std::mt19937_64 rng(3);
    const std::vector<double> key = make_keys(keys::ties, 85, rng);
    const std::vector<int> want = want_order(key, sizes);
    std::vector<double> keys(2 * 85), rows(85), order(85, -1.0);
    int calls = 0;
    const bool done = quillon::stable_key_sort_strata(
        85, key.data(), ends.data(),
        quillon::key_sort_scratch<double, double>{keys.data(), rows.data()}, order.data(),
        [&calls](int) { return ++calls == 2; });
    EXPECT_FALSE(done);
    EXPECT_EQ(calls, 2);
    for (int k = 0; k < 45; k++) EXPECT_EQ(order[k], want[k]) << k;
    for (int k = 45; k < 85; k++) EXPECT_EQ(order[k], -1.0) << k;
}

}  // namespace
