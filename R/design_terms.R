# The terms of a design: which columns belong together in a test by term.
# A factor expanded by model.matrix() is one term of several columns; any
# other column is a term of its own.

# list(assign, labels): assign[j] is the term of column j, labels[k] the
# name of term k. Reads the attributes that design_matrix() leaves on an
# expanded data frame; without them each column (named by 'names') is its
# own term.
design_terms <- function(covariates, names = colnames(covariates)) {
    assign <- attr(covariates, "assign")
    labels <- attr(covariates, "term_labels")
    if (is.null(assign) || is.null(labels)) {
        assign <- seq_len(NCOL(covariates))
        labels <- names
        if (is.null(labels)) labels <- character()
    }
    list(assign = as.integer(assign), labels = as.character(labels))
}

# The terms of the estimable coefficients of a fit: code[j] (1..K) is the
# term of the j-th kept column, labels[k] the name of term k. Terms whose
# columns are all aliased are left out.
coefficient_terms <- function(fit) {
    kept <- fit$prepared$kept
    assign <- fit$assign
    labels <- fit$term_labels
    if (is.null(assign) || length(assign) != length(fit$coefficients)) {
        assign <- seq_along(fit$coefficients)
        labels <- names(fit$coefficients)
    }
    used <- assign[kept]
    present <- unique(used)
    list(code = match(used, present), labels = labels[present])
}
