// The sweep's kernels address the rows of their triangles at row * stride +
// column. Once n_var reaches 46,341, i * stride passes the range of int, so
// every offset must be formed in 64-bit arithmetic. A test cannot hold an
// n_var that large (its triangles alone would take 3 x 17 GB), so the
// kernels run here on three covariates with a stride beyond 2^31 doubles,
// over blocks that reserve address space but use memory only for the pages
// the kernels touch. They must give the bits of the same calls with a
// compact stride of 8; a 32-bit offset would wrap and read or write
// somewhere else.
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

static_assert(std::is_same<decltype(quillon::sweep_chunk::triangle_stride), std::size_t>::value,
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

// What the kernels leave in the triangles, read back at compact positions.
struct kernel_output {
    std::vector<double> values;
    void add_triangle(const double *block, std::size_t stride) {
        for (int i = 0; i < kVars; i++)
            for (int j = 0; j <= i; j++) values.push_back(block[i * stride + j]);
    }
};

// Three observations of three covariates through the kernels as the sweep
// calls them on a hand-made plan: the rows' pass, the strips' pass and the
// tiles, for a Breslow update and then an Efron update of two terms. The
// triangles' rows are stride apart; everything else is compact.
template <class Kernels>
bool run_kernels(std::size_t stride, kernel_output &out) {
    reserved_block risk_cross(kVars * stride), event_cross(kVars * stride), info(kVars * stride);
    for (const reserved_block *b : {&risk_cross, &event_cross, &info})
        if (!b->data()) return false;

    const double x0[] = {0.5, -1.25, 2.0}, x1[] = {1.0, 0.0, 1.0}, x2[] = {-0.75, 3.5, 0.25};
    const double *const x[] = {x0, x1, x2};
    const double offsets[] = {0.1, -0.2, 0.3}, weights[] = {1.0, 2.0, 0.5};
    const double b[] = {0.3, -0.1, 0.2};
    const std::size_t chunk = kRows, vstride = 4;
    std::vector<double> eta(chunk), risk(chunk), xs(vstride * chunk), xr(vstride * chunk);
    const quillon::sweep_rows rows = {kVars,      x,           offsets,   weights,
                                      b,          0,           chunk,     vstride,
                                      eta.data(), risk.data(), xs.data(), xr.data()};
    Kernels::predict_rows(rows, 0, kRows);

    // Rows 2, 1, 0 join; rows 2 and 0 are the events.
    const int events[] = {2, 0};
    const quillon::sweep_op breslow[] = {{quillon::op_reset_risk, 0, 0, 0, 0},
                                         {quillon::op_add, 0, kRows, 0, 2},
                                         {quillon::op_breslow, 0, 0, 0, 0}};
    const quillon::sweep_op efron[] = {{quillon::op_efron, 0, kEfronTerms, 0, kEfronTerms},
                                       {quillon::op_reset_event, 0, 0, 0, 0}};
    std::vector<double> record(quillon::record_scalars * chunk, 0.0);
    std::vector<double> record_vectors(2 * vstride * chunk, 0.0);
    std::vector<double> risk_sum(vstride), event_sum(vstride, 0.0), score(vstride, 0.0);
    double state[2] = {0.0, 0.0};
    quillon::sweep_chunk c = {
        breslow, 3, events, xs.data(), xr.data(), eta.data(),    risk.data(),
        weights, 0, chunk,  vstride,   stride,    record.data(), record_vectors.data()};
    for (std::size_t i = 0; i < 3 * stride; i += stride) {
        // The tiles start from the state a sweep leaves them in.
        for (int j = 0; j < 4; j++) info.data()[i + j] = event_cross.data()[i + j] = 0.0;
    }

    // Breslow's update of the group with W = 1.5.
    record[0] = 1.5;
    Kernels::template strips<false>(1, c, 0, risk_sum.data(), event_sum.data(), score.data(), state,
                                    true);
    for (int rows_at : {0, 2}) {
        Kernels::template tile<false>(rows_at == 0 ? 2 : 1, c, rows_at, 0, risk_cross.data(),
                                      event_cross.data(), info.data());
    }
    out.add_triangle(risk_cross.data(), stride);
    out.add_triangle(info.data(), stride);

    // The same rows again, then Efron's two terms (f = 0 and 0.5, w_avg 0.75).
    const quillon::sweep_op rows_again[] = {{quillon::op_reset_risk, 0, 0, 0, 0},
                                            {quillon::op_add, 0, kRows, 0, 2}};
    c.ops = rows_again;
    c.n_ops = 2;
    state[0] = state[1] = 0.0;
    Kernels::template strips<true>(1, c, 0, risk_sum.data(), event_sum.data(), score.data(), state,
                                   true);
    Kernels::template tile<true>(2, c, 0, 0, risk_cross.data(), event_cross.data(), info.data());
    Kernels::template tile<true>(1, c, 2, 0, risk_cross.data(), event_cross.data(), info.data());
    out.add_triangle(event_cross.data(), stride);
    record[0] = 0.0;
    record[2] = 0.75;
    record[quillon::record_scalars] = 0.5;
    record[quillon::record_scalars + 2] = 0.75;
    c.ops = efron;
    c.n_ops = 2;
    Kernels::template strips<true>(1, c, 0, risk_sum.data(), event_sum.data(), score.data(), state,
                                   true);
    Kernels::template tile<true>(2, c, 0, 0, risk_cross.data(), event_cross.data(), info.data());
    Kernels::template tile<true>(1, c, 2, 0, risk_cross.data(), event_cross.data(), info.data());
    out.add_triangle(info.data(), stride);
    out.add_triangle(event_cross.data(), stride);
    for (int i = 0; i < kVars; i++) out.values.push_back(score[i]);
    return true;
}

template <class Kernels>
void expect_same_at_a_huge_stride(const char *name) {
    // Past 2^31 doubles, so that already row 1 lies beyond any 32-bit offset.
    const std::size_t huge = (std::size_t{1} << 31) + 8;
    kernel_output compact, wide;
    ASSERT_TRUE(run_kernels<Kernels>(8, compact));
    if (!run_kernels<Kernels>(huge, wide))
        GTEST_SKIP() << "this system does not reserve " << 9 * huge * sizeof(double)
                     << " bytes of address space without memory behind them";
    ASSERT_EQ(compact.values.size(), wide.values.size());
    for (std::size_t k = 0; k < compact.values.size(); k++)
        EXPECT_EQ(bits(compact.values[k]), bits(wide.values[k])) << name << ", value " << k;
    // The passes did something: the information is neither zero nor NaN.
    const double first_info = compact.values[6];
    EXPECT_TRUE(first_info > 0.0) << name << ": imat[0][0] = " << first_info;
}

TEST(SweepOffsets, BaselineKernelsAddressRowsPastTwoToThe31Doubles) {
    expect_same_at_a_huge_stride<quillon::baseline_kernels>("baseline");
}

#ifdef QUILLON_TEST_AVX2
TEST(SweepOffsets, Avx2KernelsAddressRowsPastTwoToThe31Doubles) {
    if (!quillon::sweep_isa_available(quillon::sweep_isa::avx2))
        GTEST_SKIP() << "this CPU has no AVX2";
    expect_same_at_a_huge_stride<quillon::avx2_kernels>("avx2");
}
#endif

#ifdef QUILLON_SWEEP_NEON
TEST(SweepOffsets, NeonKernelsAddressRowsPastTwoToThe31Doubles) {
    expect_same_at_a_huge_stride<quillon::neon_kernels>("neon");
}
#endif

// The sweep's space for an n_var past 46,341 is sized and carved in 64-bit
// arithmetic: each padded triangle alone holds more than 2^31 doubles.
TEST(SweepOffsets, ScratchSizeOfAHugeNVar) {
    const int n_var = 46341;
    const std::size_t stride = quillon::sweep_triangle_stride(n_var);
    EXPECT_EQ(stride, 46344u);
    const std::size_t triangle = 46341ull * 46344ull;
    EXPECT_GT(triangle, static_cast<std::size_t>(INT32_MAX));
    const int chunk = quillon::sweep_chunk_rows(n_var, 0, 1);
    EXPECT_EQ(chunk, 16);
    const std::size_t size = quillon::sweep_scratch_size(n_var, chunk, 1);
    reserved_block space(size);
    if (!space.data()) GTEST_SKIP() << "cannot reserve the address space";
    const quillon::sweep_scratch s = quillon::carve_sweep_scratch(space.data(), n_var, chunk, 1);
    EXPECT_EQ(s.triangle_stride, stride);
    EXPECT_EQ(static_cast<std::size_t>(s.event_cross - s.risk_cross), triangle);
    EXPECT_EQ(static_cast<std::size_t>(s.info - s.risk_cross), 2 * triangle);
    const double *last = reinterpret_cast<const double *>(s.events[1] + chunk);
    EXPECT_LE(static_cast<std::size_t>(last - space.data()), size);
}

}  // namespace
