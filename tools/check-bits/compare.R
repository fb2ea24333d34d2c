# Compares the results that fits.R saved under each build of the package
# (the files named on the command line, the first being the reference):
# every element must carry the same bits. Exits non-zero on a difference.
files <- commandArgs(trailingOnly = TRUE)
stopifnot(length(files) >= 2L)
build_name <- function(f) basename(dirname(f))
results <- lapply(files, readRDS)

# The paths of the differing leaves of a and b, compared bit for bit
# (num.eq = FALSE: -0 differs from 0, and NaN payloads count).
differences <- function(a, b, path = character()) {
    if (is.list(a) && is.list(b) && length(a) == length(b) &&
        identical(names(a), names(b)) && identical(class(a), class(b))) {
        out <- character()
        for (k in seq_along(a)) {
            name <- if (is.null(names(a))) as.character(k) else names(a)[k]
            out <- c(out, differences(a[[k]], b[[k]], c(path, name)))
        }
        if (!identical(attributes(a), attributes(b), num.eq = FALSE))
            out <- c(out, paste(c(path, "(attributes)"), collapse = "$"))
        out
    } else if (identical(a, b, num.eq = FALSE)) {
        character()
    } else {
        paste(path, collapse = "$")
    }
}

reference <- results[[1L]]
n_fits <- length(reference$cf6) + length(reference$intervals) + length(reference$ph_fit)
failed <- FALSE
for (k in seq_along(files)[-1L]) {
    d <- differences(reference, results[[k]])
    if (length(d) > 0L) {
        failed <- TRUE
        more <- if (length(d) > 6L) sprintf(" and %d more", length(d) - 6L) else ""
        cat(sprintf("check-bits: %s differs from %s in %s%s\n", build_name(files[k]),
                    build_name(files[1L]), paste(head(d, 6L), collapse = ", "), more))
    }
}
if (failed) quit(status = 1L)
cat(sprintf(paste0("check-bits: %d fits and %d sets of results after a fit identical to the ",
                   "bit across %d builds (%s)\n"),
            n_fits, length(reference$after), length(files),
            paste(vapply(files, build_name, ""), collapse = ", ")))
