// The data sets of the fit-path table (bench/fit_path.R): the synthetic data
// of the sweep benchmark (bench/synthetic.h) at one size, with the seed the
// sweep benchmark uses for that size.
//
//   fit_data FILE N_OBS N_VAR   writes FILE unless it is there already
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "synthetic.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fit_data FILE N_OBS N_VAR\n");
        return 2;
    }
    if (std::ifstream(argv[1]).good()) return 0;
    const int n_obs = std::atoi(argv[2]), n_var = std::atoi(argv[3]);
    const bench::synthetic s =
        bench::make_synthetic(n_obs, n_var, bench::synthetic_seed(n_obs, n_var));
    if (bench::write_synthetic(argv[1], s)) return 0;
    std::fprintf(stderr, "fit_data: cannot write %s\n", argv[1]);
    return 1;
}
