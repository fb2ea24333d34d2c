// Test helpers: a row-pointer matrix over a std::vector (what dmatrix
// builds inside R), and exact comparison of doubles.
#ifndef QUILLON_TEST_MATRIX_H
#define QUILLON_TEST_MATRIX_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace quillon_test {

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

// rows x cols doubles, row-major, with one pointer per row.
class row_matrix {
   public:
    row_matrix(int rows, int cols, double fill = 0.0)
        : rows_(rows), cols_(cols), data_(static_cast<std::size_t>(rows) * cols, fill) {
        point();
    }
    // A square matrix written row by row.
    row_matrix(int n, std::initializer_list<double> values) : row_matrix(n, n) {
        std::size_t k = 0;
        for (double v : values) data_[k++] = v;
    }
    row_matrix(const row_matrix &o) : rows_(o.rows_), cols_(o.cols_), data_(o.data_) { point(); }
    row_matrix &operator=(const row_matrix &o) {
        rows_ = o.rows_;
        cols_ = o.cols_;
        data_ = o.data_;
        point();
        return *this;
    }

    double **view() { return pointers_.data(); }
    double &operator()(int i, int j) { return data_[static_cast<std::size_t>(i) * cols_ + j]; }
    double operator()(int i, int j) const { return data_[static_cast<std::size_t>(i) * cols_ + j]; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    const std::vector<double> &data() const { return data_; }

   private:
    void point() {
        pointers_.resize(rows_);
        for (int i = 0; i < rows_; i++)
            pointers_[i] = data_.data() + static_cast<std::size_t>(i) * cols_;
    }
    int rows_, cols_;
    std::vector<double> data_;
    std::vector<double *> pointers_;
};

// The same bits; any NaN matches any NaN. +0.0 and -0.0 differ.
inline bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); k++)
        if (!same_bits(a[k], b[k])) return false;
    return true;
}

// Distance in units in the last place between two finite doubles.
inline std::int64_t ulp_distance(double a, double b) {
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    if (ia < 0) ia = std::numeric_limits<std::int64_t>::min() - ia;
    if (ib < 0) ib = std::numeric_limits<std::int64_t>::min() - ib;
    return ia > ib ? ia - ib : ib - ia;
}

}  // namespace quillon_test

#endif
