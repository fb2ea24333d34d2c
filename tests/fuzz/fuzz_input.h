// Turns the fuzzer's bytes into the values the harnesses need, reading them
// front to back so that a hand-written seed file is easy to lay out. Every
// reader returns a fixed value once the bytes run out, so any input, even an
// empty one, decodes to a complete case.
#ifndef QUILLON_FUZZ_INPUT_H
#define QUILLON_FUZZ_INPUT_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// A broken property: say which, then abort so that libFuzzer keeps the input.
#define require(ok)                                                                        \
    do {                                                                                   \
        if (!(ok)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #ok); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

namespace fuzz {

class byte_reader {
   public:
    byte_reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // An integer in [lo, hi] from one byte.
    int small_int(int lo, int hi) {
        const int span = hi - lo + 1;
        return lo + static_cast<int>(byte()) % span;
    }

    // Doubles come in three kinds chosen by a leading byte: the values that
    // break arithmetic (NaN, infinities, signed zeros, denormals, extremes),
    // a coarse grid of small values (so that equal times, tied events and
    // exactly singular matrices are common), and raw bit patterns (every
    // double, NaN payloads included).
    double real() {
        const uint8_t s = byte();
        if (s < 16) return special(s);
        if (s < 240) return (static_cast<int>(s) - 128) / 8.0;
        uint64_t bits = 0;
        for (int k = 0; k < 8; k++) bits |= static_cast<uint64_t>(byte()) << (8 * k);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // Event codes and stratum markers: mostly 0 and 1, sometimes the other
    // values that the fitter must treat as "not 1".
    int code() {
        const uint8_t s = byte();
        if (s < 100) return 0;
        if (s < 220) return 1;
        static const int odd[] = {
            2,   -1, 3,  std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
            255, -2, 100};
        return odd[s % 8];
    }

   private:
    static double special(uint8_t s) {
        static const double table[16] = {
            0.0,
            -0.0,
            1.0,
            -1.0,
            std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            DBL_MAX,
            -DBL_MAX,
            DBL_MIN,
            std::numeric_limits<double>::denorm_min(),
            1e-300,
            1e300,
            709.8,   // exp() overflows just above this
            -745.2,  // exp() underflows to 0 just below this
            1e-9,
        };
        return table[s];
    }

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// An array allocated at exactly n elements, so that AddressSanitizer reports
// any access outside it. A zero-length array is a real allocation too: any
// access to it is out of bounds.
template <typename T>
std::unique_ptr<T[]> exact_array(size_t n) {
    return std::unique_ptr<T[]>(new T[n]);
}

// A row-pointer matrix whose rows are separate exact allocations: reading
// past the end of a row is caught, not silently taken from the next row.
struct row_matrix {
    std::vector<std::unique_ptr<double[]>> rows;
    std::unique_ptr<double *[]> pointers;

    row_matrix(size_t row_count, size_t row_length) : pointers(new double *[row_count]) {
        for (size_t i = 0; i < row_count; i++) {
            rows.emplace_back(new double[row_length]);
            pointers[i] = rows.back().get();
        }
    }
    double **view() { return pointers.get(); }
};

// Bitwise equality, so that NaN results compare equal to themselves.
inline bool same_bits(const double *a, const double *b, size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// Bitwise equality except that any two NaNs are equal. Code that computes
// the same value with operands in another order (a vector lane against a
// scalar) may return a NaN with another sign or payload: the NaN that an
// invalid operation makes is negative on x86, and of two NaN operands the
// first one's payload is kept.
inline bool same_values(const double *a, const double *b, size_t n) {
    for (size_t k = 0; k < n; k++)
        if (!(std::isnan(a[k]) && std::isnan(b[k])) && !same_bits(a + k, b + k, 1)) return false;
    return true;
}

}  // namespace fuzz

#endif
