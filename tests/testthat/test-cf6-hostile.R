# Objects that R itself would never build, or that are far larger than they
# look: cf6 must refuse the first with an error and read only what it needs
# of the second. Each runs in a child process, so that a fault shows as a
# failed test rather than a crashed or exhausted test run.

test_that("a covariate matrix whose dim claims more or fewer elements than it holds is refused", {
    # The object is made by editing the dim attribute in the serialized
    # bytes of a 3 x 2 matrix, as R refuses to set such a dim. In XDR form
    # the attribute's integer vector is its length 2 and then 3 and 2, as
    # big-endian 32-bit integers.
    code <- '
        library(quillon)
        with_dim <- function(nrow, ncol) {
            bytes <- serialize(matrix(as.double(1:6), 3, 2), NULL, xdr = TRUE)
            be <- function(v) as.raw(c(v %/% 2^24, v %/% 2^16 %% 256, v %/% 2^8 %% 256, v %% 256))
            at <- grepRaw(c(be(2), be(3), be(2)), bytes, fixed = TRUE)
            bytes[at + 4:11] <- c(be(nrow), be(ncol))
            unserialize(bytes)
        }
        for (dims in list(c(100000, 2), c(3, 50000), c(2, 2))) {
            x <- with_dim(dims[1], dims[2])
            n <- dims[1]
            message <- tryCatch({
                .Call("cf6", 20L, as.double(seq_len(n)), rep(1L, n), x, numeric(n), rep(1, n),
                      c(integer(n - 1), 1L), 0L, 1e-9, 1e-9, numeric(dims[2]), 0L,
                      PACKAGE = "quillon")
                "no error"
            }, error = conditionMessage)
            cat(sprintf("dim %g x %g: %s\n", dims[1], dims[2], message))
        }
        cat("still running\n")
    '
    child <- run_in_child(code)
    expect_identical(child$status, 0L, info = child$output)
    lines <- strsplit(child$output, "\n", fixed = TRUE)[[1]]
    for (dims in c("100000 x 2", "3 x 50000", "2 x 2")) {
        line <- grep(paste0("^dim ", dims, ":"), lines, value = TRUE)
        expect_length(line, 1L)
        expect_match(line, "'covariates' holds 6 elements", fixed = TRUE, info = dims)
    }
    expect_match(child$output, "still running", fixed = TRUE)
})

test_that("compact sequences far longer than n_obs are read, not materialised", {
    # A compact sequence is an ALTREP vector with no data in memory: read
    # whole, as.double(1:2e9) would take 16 GB and 1:1e10 80 GB. The child may
    # use 1 GB, so reading more than the first n_obs elements fails.
    code <- '
        library(quillon)
        n <- 8L
        x <- matrix(c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5), n, 1)
        status <- c(1L, 1L, 0L, 1L, 1L, 0L, 1L, 1L)
        fit <- function(times, offsets, weights, strata)
            .Call("cf6", 20L, times, status, x, offsets, weights, strata, 1L, 1e-9, 1e-9, 0,
                  0L, PACKAGE = "quillon")
        # The same first eight elements: 1, 2, ..., 8. As stratum markers,
        # only the first is 1: observation 0 is a stratum of its own.
        want <- fit(as.double(1:n), as.double(1:n), as.double(1:n), 1:n)
        cases <- list(
            doubles = list(as.double(1:2e9), as.double(1:2e9), as.double(1:2e9), 1:n),
            long_vectors = list(1:1e10, 1:1e10, 1:1e10, 1:n),
            strata = list(as.double(1:n), as.double(1:n), as.double(1:n), 1:2e9)
        )
        for (name in names(cases)) {
            got <- tryCatch(do.call(fit, cases[[name]]), error = conditionMessage)
            cat(sprintf("%s: %s\n", name, if (identical(got, want)) "same fit" else
                            paste(format(got), collapse = " ")))
        }
        cat(sprintf("only the marker 1 ends a stratum: %s\n",
                    identical(fit(as.double(1:n), as.double(1:n), as.double(1:n),
                                  c(1L, integer(n - 1))), want)))
    '
    child <- run_in_child(code, memory_mb = 1024)
    expect_identical(child$status, 0L, info = child$output)
    for (name in c("doubles", "long_vectors", "strata"))
        expect_match(child$output, paste0(name, ": same fit"), fixed = TRUE, info = child$output)
    expect_match(child$output, "only the marker 1 ends a stratum: TRUE", fixed = TRUE)
})
