// The sweep's kernels address their padded rows at row * stride + column.
// Once n_var reaches 46,341, i * stride passes the range of int, so every
// offset must be formed in 64-bit arithmetic. A test cannot hold an n_var
// that large (its triangles alone would take 3 x 17 GB), so the kernels run
// here on three covariates with a stride beyond 2^31 doubles, over blocks
// that reserve address space but use memory only for the pages the kernels
// touch. They must give the bits of the same call with a compact stride of
// 4; a 32-bit offset would wrap and read or write somewhere else.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define QUILLON_HAVE_MMAP 1
#endif

#include "sweep_kernels_baseline.h"
#include "sweep_kernels_neon.h"
#include "sweep_scratch.h"
#if defined(__x86_64__) || defined(_M_X64)
#include "sweep_kernels_avx2.h"
#define QUILLON_TEST_AVX2 1
#endif
#include "sweep_isa.h"

namespace {

static_assert(std::is_same<decltype(quillon::sweep_scratch::stride), std::size_t>::value,
              "the sweep's row stride is a 64-bit size");

constexpr int kVars = 3;
constexpr int kRows = 3;
constexpr int kEfronTerms = 2;

std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof v);
    return u;
}

// count doubles of address space, zero-filled on first touch.
class reserved_block {
   public:
    explicit reserved_block(std::size_t count) : bytes_(count * sizeof(double)) {
#ifdef QUILLON_HAVE_MMAP
        void *p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<double *>(p);
#endif
    }
    ~reserved_block() {
#ifdef QUILLON_HAVE_MMAP
        if (data_) munmap(data_, bytes_);
#endif
    }
    reserved_block(const reserved_block &) = delete;
    reserved_block &operator=(const reserved_block &) = delete;
    double *data() const {
        return data_;
    }

   private:
    std::size_t bytes_;
    double *data_ = nullptr;
};

// What the kernels leave in their padded rows and vectors, read back at
// compact positions.
struct kernel_output {
    std::vector<double> values;
    void add_rows(const double *block, std::size_t stride, int rows, int cols) {
        for (int r = 0; r < rows; r++)
            for (int j = 0; j < cols; j++) values.push_back(block[r * stride + j]);
    }
    void add_triangle(const double *block, std::size_t stride) {
        for (int i = 0; i < kVars; i++)
            for (int j = 0; j <= i; j++) values.push_back(block[i * stride + j]);
    }
};

// One batch of three observations through the kernels as the blocked sweep
// calls them (the vector kernels from the baseline set, whose loops stop at
// n_var; the triangle kernels from Triangle), then a Breslow and an Efron
// update. Blocks are stride apart; the vectors are short.
template <class Triangle>
bool run_kernels(std::size_t stride, kernel_output &out) {
    reserved_block rows(kRows * stride), row_risk(kRows * stride);
    reserved_block risk_cross(kVars * stride), event_cross(kVars * stride), info(kVars * stride);
    for (const reserved_block *b : {&rows, &row_risk, &risk_cross, &event_cross, &info})
        if (!b->data()) return false;

    const double x0[] = {0.5, -1.25, 2.0}, x1[] = {1.0, 0.0, 1.0}, x2[] = {-0.75, 3.5, 0.25};
    const double *const x[] = {x0, x1, x2};
    const double risk[] = {1.5, 0.25, 2.75};
    const double weights[] = {1.0, 2.0, 0.5};
    double all_bits;
    const std::uint64_t ones = ~std::uint64_t{0};
    std::memcpy(&all_bits, &ones, sizeof all_bits);
    const int status[] = {1, 0, 1};
    const double event_mask[] = {all_bits, 0.0, all_bits};
    // The vectors are padded to 8 so that the vector kernels' 4-lane loads
    // stay inside them.
    std::vector<double> risk_sum(8, 0.0), score(8, 0.0), event_sum(8, 0.0);

    using base = quillon::baseline_kernels;
    base::gather_rows(kRows, kVars, stride, x, 0, risk, rows.data(), row_risk.data());
    out.add_rows(rows.data(), stride, kRows, kVars);
    out.add_rows(row_risk.data(), stride, kRows, kVars);
    base::add_vector_sums(kRows, kVars, stride, rows.data(), row_risk.data(), status, event_mask,
                          weights, true, risk_sum.data(), score.data(), event_sum.data());
    Triangle::add_cross(kRows, kVars, stride, rows.data(), row_risk.data(), status, event_mask,
                        true, true, true, risk_cross.data(), event_cross.data());
    out.add_triangle(risk_cross.data(), stride);
    out.add_triangle(event_cross.data(), stride);

    Triangle::breslow_info(kVars, stride, 4.5, 1.5, risk_sum.data(), risk_cross.data(),
                           score.data(), info.data());
    out.add_triangle(info.data(), stride);

    const double f[kEfronTerms] = {0.0, 0.5}, d[kEfronTerms] = {4.5, 2.25};
    const double wd[kEfronTerms] = {0.75 / 4.5, 0.75 / 2.25};
    base::efron_vectors(kEfronTerms, kVars, stride, f, d, 0.75, risk_sum.data(), event_sum.data(),
                        rows.data(), row_risk.data(), score.data());
    out.add_rows(rows.data(), stride, kEfronTerms, kVars);
    out.add_rows(row_risk.data(), stride, kEfronTerms, kVars);
    Triangle::efron_info(kEfronTerms, kVars, stride, f, wd, row_risk.data(), rows.data(),
                         risk_cross.data(), event_cross.data(), info.data());
    out.add_triangle(info.data(), stride);
    for (int i = 0; i < kVars; i++) out.values.push_back(score[i]);
    return true;
}

template <class Triangle>
void expect_same_at_a_huge_stride(const char *name) {
    // Past 2^31 doubles, so that already row 1 lies beyond any 32-bit offset.
    const std::size_t huge = (std::size_t{1} << 31) + 4;
    kernel_output compact, wide;
    ASSERT_TRUE(run_kernels<Triangle>(4, compact));
    if (!run_kernels<Triangle>(huge, wide))
        GTEST_SKIP() << "this system does not reserve " << 15 * huge * sizeof(double)
                     << " bytes of address space without memory behind them";
    ASSERT_EQ(compact.values.size(), wide.values.size());
    for (std::size_t k = 0; k < compact.values.size(); k++)
        EXPECT_EQ(bits(compact.values[k]), bits(wide.values[k])) << name << ", value " << k;
}

TEST(SweepOffsets, BaselineKernelsAddressRowsPastTwoToThe31Doubles) {
    expect_same_at_a_huge_stride<quillon::baseline_kernels>("baseline");
}

#ifdef QUILLON_TEST_AVX2
TEST(SweepOffsets, Avx2TriangleKernelsAddressRowsPastTwoToThe31Doubles) {
    if (!quillon::sweep_isa_available(quillon::sweep_isa::avx2))
        GTEST_SKIP() << "this CPU has no AVX2";
    expect_same_at_a_huge_stride<quillon::avx2_kernels>("avx2");
}
#endif

#ifdef QUILLON_SWEEP_NEON
TEST(SweepOffsets, NeonTriangleKernelsAddressRowsPastTwoToThe31Doubles) {
    expect_same_at_a_huge_stride<quillon::neon_kernels>("neon");
}
#endif

// The sweep's space for an n_var past 46,341 is sized and carved in 64-bit
// arithmetic: each padded triangle alone holds more than 2^31 doubles.
TEST(SweepOffsets, ScratchSizeOfAHugeNVar) {
    const int n_var = 46341;
    const std::size_t stride = quillon::sweep_row_stride(n_var);
    EXPECT_EQ(stride, 46344u);
    const std::size_t triangle = 46341ull * 46344ull;
    EXPECT_GT(triangle, static_cast<std::size_t>(INT32_MAX));
    reserved_block space(quillon::sweep_scratch_size(n_var));
    if (!space.data()) GTEST_SKIP() << "cannot reserve the address space";
    const quillon::sweep_scratch s = quillon::carve_sweep_scratch(space.data(), n_var);
    EXPECT_EQ(s.stride, stride);
    EXPECT_EQ(static_cast<std::size_t>(s.event_cross - s.risk_cross), triangle);
    EXPECT_EQ(static_cast<std::size_t>(s.info - s.risk_cross), 2 * triangle);
    EXPECT_LE(static_cast<std::size_t>(s.efron_wd + quillon::sweep_batch - space.data()),
              quillon::sweep_scratch_size(n_var));
}

}  // namespace
