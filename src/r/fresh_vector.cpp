// Large result vectors with a huge-page hint (see fresh_vector.h).
#include "fresh_vector.h"

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quillon_r {

namespace {

// Below this a vector is no more than a few hundred pages.
constexpr std::size_t kHintBytes = std::size_t(4) << 20;

void advise_huge_pages(SEXP v) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t bytes = static_cast<std::size_t>(Rf_xlength(v)) *
                              (TYPEOF(v) == REALSXP ? sizeof(double) : sizeof(int));
    if (bytes < kHintBytes) return;
    // The whole 2 MB pages inside the vector's data: nothing outside it is
    // touched.
    const std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(DATAPTR(v));
    const std::uintptr_t first = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge - 1);
    // A refused hint (a kernel without the feature) changes nothing.
    if (last > first) (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)v;
#endif
}

}  // namespace

SEXP fresh_vector(SEXPTYPE type, R_xlen_t n) {
    SEXP v = Rf_allocVector(type, n);
    advise_huge_pages(v);
    return v;
}

SEXP fresh_matrix(SEXPTYPE type, int rows, int columns) {
    SEXP v = Rf_allocMatrix(type, rows, columns);
    advise_huge_pages(v);
    return v;
}

}  // namespace quillon_r
