# The common fit's object is made by one native call (quillon_fit_object);
# every other fit by the R code of fit_design()'s general path. The two must
# give the same object, field for field and bit for bit, with the same
# warnings, and the native call must decline exactly the fits that have
# something to say.

# fit_design() as ph_fit()'s matrix interface calls it, on the common path
# or (common = FALSE) on the general one: the object and its warnings.
design_fit <- function(case, common) {
    a <- utils::modifyList(list(strata = NULL, weights = NULL, offset = NULL, ties = "efron",
                                init = NULL, max_iter = 20L), case)
    settings <- quillon:::check_settings(a$max_iter, 1e-9, 1e-9, 1L)
    collect_warnings(quillon:::fit_design(
        a$time, a$status, a$x, a$weights, a$offset, quillon:::strata_list(a$strata), a$ties,
        a$init, settings, quote(ph_fit()), quillon:::matrix_labels, names = colnames(a$x),
        report_missing = TRUE, dropped = integer(), common = common))
}

# What quillon_fit_object makes of the case's cf6 result: the object, or
# NULL for the general path.
native_object <- function(case) {
    a <- utils::modifyList(list(strata = NULL, weights = NULL, offset = NULL, ties = "efron",
                                init = NULL, max_iter = 20L), case)
    strata <- quillon:::strata_list(a$strata)
    inputs <- quillon:::prepare_inputs(a$time, a$status, a$x, ncol(a$x), a$weights, a$offset,
                                       strata, NULL, quillon:::matrix_labels, FALSE)
    settings <- quillon:::check_settings(a$max_iter, 1e-9, 1e-9, 1L)
    settings$ties <- if (a$ties == "efron") 1L else 0L
    init <- if (is.null(a$init)) numeric(ncol(a$x)) else a$init
    init_std <- init * inputs$std$scale
    raw <- .Call("cf6", settings$max_iter, inputs$sorted$time, inputs$sorted$status,
                 inputs$std$x, inputs$std$offset, inputs$sorted$weights,
                 inputs$sorted$stratum_end, settings$ties, 1e-9, 1e-9, init_std, 0L,
                 PACKAGE = "quillon")
    .Call("quillon_fit_object", raw, inputs, init, init_std, colnames(a$x), settings, a$ties,
          quillon:::stratum_values(strata, inputs$sorted), a$x, quote(ph_fit()), FALSE,
          integer(), quillon:::object_layout, PACKAGE = "quillon")
}

object_cases <- local({
    d <- ph_small()
    x <- cbind(a = d$a, b = d$b)
    base <- list(time = d$time, status = d$status, x = x)
    with_case <- function(...) utils::modifyList(base, list(...))
    # the event times' order decides every risk set: b is 1 exactly for
    # the rows that fail before time 5, so its coefficient runs off
    separated <- cbind(a = d$a, early = as.numeric(d$time < 5 & d$status == 1))
    list(
        efron = list(case = base, common = TRUE),
        breslow = list(case = with_case(ties = "breslow"), common = TRUE),
        strata = list(case = with_case(strata = d$group), common = TRUE),
        strata_factor = list(case = with_case(strata = factor(d$group, 3:1)), common = TRUE),
        two_strata_variables = list(case = with_case(strata = list(d$group, rep(1:2, 12))),
                                    common = TRUE),
        weights = list(case = with_case(weights = rep(c(0.5, 2, 1), 8)), common = TRUE),
        offset = list(case = with_case(offset = rep(c(-0.3, 0, 0.4), 8), ties = "breslow"),
                      common = TRUE),
        init = list(case = with_case(init = c(0.2, -0.1)), common = TRUE),
        no_iteration = list(case = with_case(max_iter = 0L), common = TRUE),
        one_column = list(case = with_case(x = x[, "a", drop = FALSE]), common = TRUE),
        # the iteration limit ends the fit: a warning
        iteration_limit = list(case = with_case(max_iter = 1L), common = FALSE),
        # a column along which the likelihood keeps rising
        separated = list(case = with_case(x = separated), common = FALSE),
        # a copy of a column: aliased
        aliased = list(case = with_case(x = cbind(x, c = d$a * 2)), common = FALSE),
        constant = list(case = with_case(x = cbind(x, c = 1)), common = FALSE))
})

test_that("the common and the general path give identical objects and warnings", {
    for (name in names(object_cases)) {
        case <- object_cases[[name]]$case
        common <- design_fit(case, TRUE)
        general <- design_fit(case, FALSE)
        expect_identical(common, general, label = name)
        expect_s3_class(common$value, "ph_fit")
        expect_identical(names(common$value)[length(common$value)], "dropped", label = name)
    }
})

test_that("the native object is made for the quiet fits and declined for the others", {
    for (name in names(object_cases)) {
        entry <- object_cases[[name]]
        object <- native_object(entry$case)
        expect_identical(!is.null(object), entry$common, label = name)
        if (entry$common)
            expect_identical(object, design_fit(entry$case, FALSE)$value, label = name)
    }
})

test_that("ph_fit() gives the object of the fitting core on either path", {
    for (name in c("efron", "strata", "weights", "iteration_limit", "aliased")) {
        case <- object_cases[[name]]$case
        a <- utils::modifyList(list(strata = NULL, weights = NULL, offset = NULL,
                                    ties = "efron", init = NULL, max_iter = 20L), case)
        fit <- collect_warnings(ph_fit(a$time, a$status, a$x, strata = a$strata,
                                       weights = a$weights, offset = a$offset, ties = a$ties,
                                       init = a$init, max_iter = a$max_iter))
        core <- design_fit(case, TRUE)
        fit$value$call <- core$value$call <- NULL
        expect_identical(fit, core, label = name)
    }
})

test_that("the p-values of the native tests are R's pchisq() of the statistics", {
    fit <- ph_fit(object_cases$strata$case$time, object_cases$strata$case$status,
                  object_cases$strata$case$x, strata = object_cases$strata$case$strata)
    tests <- fit$tests
    expect_identical(tests[, "p"],
                     stats::pchisq(tests[, "statistic"], tests[, "df"], lower.tail = FALSE))
    expect_identical(unname(tests[, "df"]), rep(2, 3))
})

test_that("quillon_fit_object refuses malformed arguments by name", {
    case <- object_cases$efron$case
    fit <- ph_fit(case$time, case$status, case$x)
    p <- fit$prepared
    raw <- list(coef = p$coef, means = numeric(2), u = numeric(2), imat = as.vector(p$var),
                loglik = fit$loglik, sctest = 1, iter = fit$iter, flag = fit$flag)
    sorted <- p[c("time", "status", "weights", "stratum_end", "stratum", "order", "entry")]
    std <- list(x = p$x, center = p$center, scale = p$scale, max_abs = c(3, 3),
                offset = p$offset, offset_shift = 0)
    inputs <- list(sorted = sorted, std = std, nevent = fit$nevent, y = fit$y)
    settings <- list(max_iter = 20L, conv_tol = 1e-9, pivot_tol = 1e-9, ties = 1L)
    object <- function(...) {
        a <- list(raw = raw, inputs = inputs, init = c(0, 0), init_std = c(0, 0),
                  names = c("a", "b"), settings = settings, layout = quillon:::object_layout)
        given <- list(...)
        a[names(given)] <- given
        .Call("quillon_fit_object", a$raw, a$inputs, a$init, a$init_std, a$names, a$settings,
              "efron", NULL, case$x, NULL, FALSE, NULL, a$layout, PACKAGE = "quillon")
    }
    expect_s3_class(object(), "ph_fit")
    bad <- list(
        list(args = list(raw = NULL), message = "'raw' must be a list"),
        list(args = list(inputs = list(sorted = sorted)), message = "'inputs\\$std' must be"),
        list(args = list(raw = utils::modifyList(raw, list(imat = numeric(3)))),
             message = "'raw\\$imat' must be a double vector"),
        list(args = list(raw = utils::modifyList(raw, list(iter = 3))),
             message = "'raw\\$iter' must be an integer vector"),
        list(args = list(inputs = utils::modifyList(inputs, list(
                 sorted = utils::modifyList(sorted, list(status = as.double(p$status)))))),
             message = "'sorted\\$status' must be an integer vector"),
        list(args = list(inputs = utils::modifyList(inputs, list(
                 sorted = utils::modifyList(sorted, list(entry = p$time - 1))))),
             message = "'sorted\\$entry' must be NULL"),
        list(args = list(settings = utils::modifyList(settings, list(max_iter = 20))),
             message = "'settings\\$max_iter' must be"),
        list(args = list(init_std = 0), message = "'init_std' must be a double vector"),
        list(args = list(names = 1:2), message = "'names' must be a character vector"),
        list(args = list(layout = list()), message = "'layout' must hold"))
    for (b in bad)
        expect_error(do.call(object, b$args), paste0("quillon_fit_object: ", b$message),
                     label = b$message)
})
