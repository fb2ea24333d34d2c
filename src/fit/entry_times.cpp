// The order of each stratum's rows by start time (see entry_times.h).
#include "entry_times.h"

#include "key_sort.h"

namespace quillon {

void order_by_start(int n_obs, const double *start, const int *strata, int *by_start,
                    std::uint64_t *keys, int *rows) {
    const key_sort_scratch<std::uint64_t, int> space = {keys, rows};
    stable_key_sort_strata(n_obs, start, strata, space, by_start, [](int) { return false; });
}

}  // namespace quillon
