# The robust (sandwich) variance: identities of the cluster form, the
# cluster and robust arguments of ph_fit(), and what vcov, summary, print,
# confint and plot make of a robust fit.

rossi_cluster_fit <- function(...) {
    d <- ph_rossi()
    ph_fit(d$time, d$status, d$x, ...)
}

test_that("the robust variance is V (sum of L_g L_g') V, L_g the clusters' weighted dfbeta", {
    d <- ph_rossi()
    set.seed(1)
    w <- sample(1:3, d$n, replace = TRUE)
    cluster <- sample(40, d$n, replace = TRUE)
    for (ties in c("efron", "breslow")) {
        fit <- ph_fit(d$time, d$status, d$x, weights = w, ties = ties, cluster = cluster,
                      strata = d$data$educ > 3)
        L <- rowsum(residuals(fit, "dfbeta"), cluster)
        expect_equal(vcov(fit), crossprod(L), tolerance = 1e-12, ignore_attr = TRUE)
        expect_true(isSymmetric(vcov(fit)))
        expect_identical(dimnames(vcov(fit)), dimnames(fit$var))
    }
})

test_that("every row its own cluster is the cluster form with distinct ids", {
    for (ties in c("efron", "breslow")) {
        own <- rossi_cluster_fit(ties = ties, robust = TRUE)
        distinct <- rossi_cluster_fit(ties = ties, cluster = 432:1)
        expect_equal(vcov(own), vcov(distinct), tolerance = 1e-13)
        expect_identical(own$n_clusters, 432L)
        expect_identical(distinct$n_clusters, 432L)
    }
})

test_that("duplicating every row, clustered on the original row, changes no robust SE", {
    # Under Breslow ties, where two copies of a row are the row with weight
    # 2 (Efron's method treats the copies of an event as tied events).
    d <- ph_rossi()
    twice <- rep(seq_len(d$n), each = 2)
    for (ties in "breslow") {
        once <- ph_fit(d$time, d$status, d$x, ties = ties, robust = TRUE, conv_tol = 1e-13)
        doubled <- ph_fit(d$time[twice], d$status[twice], d$x[twice, ], ties = ties,
                          cluster = twice, conv_tol = 1e-13)
        expect_equal(coef(doubled), coef(once), tolerance = 1e-10)
        expect_equal(sqrt(diag(vcov(doubled))), sqrt(diag(vcov(once))), tolerance = 1e-9)
        # ... while the model SEs shrink by sqrt(2).
        expect_equal(sqrt(diag(vcov(doubled, type = "model"))) * sqrt(2),
                     sqrt(diag(vcov(once, type = "model"))), tolerance = 1e-9)
    }
})

test_that("cluster takes a vector, a factor, a list or a one-sided formula", {
    d <- ph_rossi()
    age_group <- d$data$age %/% 3
    by_vector <- rossi_cluster_fit(cluster = age_group)
    expect_true(by_vector$robust)
    expect_identical(by_vector$n_clusters, length(unique(age_group)))
    expect_identical(length(by_vector$prepared$cluster), 432L)
    expect_equal(vcov(rossi_cluster_fit(cluster = factor(age_group))), vcov(by_vector))
    expect_equal(vcov(rossi_cluster_fit(cluster = as.character(age_group))), vcov(by_vector))
    expect_equal(vcov(rossi_cluster_fit(cluster = ~ age_group)), vcov(by_vector))
    # Several variables: each combination is a cluster.
    race <- d$data$race
    both <- rossi_cluster_fit(cluster = list(age_group, race))
    expect_identical(both$n_clusters, nrow(unique(data.frame(age_group, race))))
    expect_equal(vcov(rossi_cluster_fit(cluster = ~ age_group + race)), vcov(both))
    expect_equal(vcov(rossi_cluster_fit(cluster = interaction(age_group, race))), vcov(both))
})

test_that("robust = FALSE keeps the model variance but remembers the clusters", {
    d <- ph_rossi()
    age_group <- d$data$age %/% 3
    plain <- rossi_cluster_fit(cluster = age_group, robust = FALSE)
    expect_false(plain$robust)
    expect_identical(vcov(plain), plain$var)
    expect_equal(vcov(plain, type = "robust"), vcov(rossi_cluster_fit(cluster = age_group)))
    # A fit without clusters: each row its own.
    expect_equal(vcov(rossi_cluster_fit(), type = "robust"),
                 vcov(rossi_cluster_fit(robust = TRUE)))
    fit <- rossi_cluster_fit(robust = TRUE)
    expect_identical(vcov(fit, type = "model"), fit$var)
    expect_identical(dim(vcov(fit, complete = FALSE)), c(7L, 7L))
    for (type in list("sandwich", NA_character_, c("model", "robust"), 1, character()))
        expect_error(vcov(fit, type = type), "'type' must be \"model\" or \"robust\"",
                     info = deparse(type))
    expect_error(confint(fit, type = "sandwich"), "'type' must be \"model\" or \"robust\"")
})

# Whether the text drawn by plot(fit) holds 'word': the recorded display
# list of a null device holds the calls and their arguments.
plot_mentions <- function(fit, word) {
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off())
    grDevices::dev.control("enable")
    plot(fit)
    shown <- grDevices::recordPlot()
    text <- unlist(lapply(shown[[1]], function(entry) Filter(is.character, as.list(entry[[2]]))))
    any(grepl(word, text))
}

test_that("a robust fit's summary, print, confint and plot use the robust SEs and say so", {
    # Four rows to a cluster, as four rows of each of 108 subjects.
    fit <- rossi_cluster_fit(cluster = (seq_len(432) - 1) %/% 4)
    robust_se <- sqrt(diag(vcov(fit)))
    s <- summary(fit)
    expect_identical(colnames(s$coefficients),
                     c("coef", "exp(coef)", "se(coef)", "robust se", "z", "Pr(>|z|)"))
    expect_identical(s$coefficients[, "robust se"], robust_se)
    expect_identical(s$coefficients[, "se(coef)"], sqrt(diag(fit$var)))
    expect_identical(s$coefficients[, "z"], coef(fit) / robust_se)
    expect_equal(s$conf.int[, "lower 0.95"], exp(coef(fit) - qnorm(0.975) * robust_se))
    expect_identical(rownames(s$tests)[4], "robust Wald")
    b <- coef(fit)
    expect_equal(s$tests["robust Wald", "statistic"], drop(b %*% solve(vcov(fit), b)))
    printed <- capture.output(print(s))
    expect_true(any(grepl("Robust (sandwich) standard errors, 108 clusters", printed,
                          fixed = TRUE)))
    expect_true(any(grepl("^Robust Wald test", printed)))
    expect_true(any(grepl("Robust (sandwich)", capture.output(print(fit)), fixed = TRUE)))
    expect_equal(confint(fit)[, 2], coef(fit) + qnorm(0.975) * robust_se)
    # Robust intervals say so when printed; model-based ones stay plain.
    expect_identical(attr(confint(fit), "variance"), "robust")
    expect_true(any(grepl("variance", capture.output(print(confint(fit))))))
    model_based <- confint(fit, type = "model")
    expect_null(attr(model_based, "variance"))
    expect_equal(model_based[, 1], coef(fit) - qnorm(0.975) * sqrt(diag(fit$var)))
    path <- tempfile(fileext = ".pdf")
    grDevices::pdf(path)
    shown <- plot(fit)
    grDevices::dev.off()
    unlink(path)
    expect_equal(unname(shown[, 2:3]), unname(exp(confint(fit))[, 1:2]))
    # The plot's axis names the robust intervals.
    expect_true(plot_mentions(fit, "robust"))
    # A fit that is not robust says nothing of the kind, unless asked for
    # robust intervals.
    plain <- rossi_cluster_fit()
    expect_null(attr(confint(plain), "variance"))
    expect_false(plot_mentions(plain, "robust"))
    expect_identical(attr(confint(plain, type = "robust"), "variance"), "robust")
    expect_false(any(grepl("Robust", capture.output(print(summary(plain))))))
    expect_identical(colnames(summary(plain)$coefficients),
                     c("coef", "exp(coef)", "se(coef)", "z", "Pr(>|z|)"))
})

test_that("cluster and robust: wrong inputs are refused by name, NA rows are dropped", {
    d <- ph_rossi()
    expect_error(rossi_cluster_fit(cluster = 1:10),
                 "'cluster' has length 10, but 'time' has length 432")
    expect_error(rossi_cluster_fit(cluster = list(1:432, 1:3)), "'cluster' has length 3")
    expect_error(rossi_cluster_fit(cluster = matrix(1:864, 432)), "'cluster' must be a vector")
    expect_error(rossi_cluster_fit(cluster = as.raw(1:432 %% 256)), "'cluster' must be a vector")
    expect_error(rossi_cluster_fit(cluster = list()), "'cluster' holds no variable")
    expect_error(rossi_cluster_fit(cluster = id ~ age), "'cluster' must be a one-sided formula")
    expect_error(rossi_cluster_fit(cluster = ~ no_such_variable), "'cluster' cannot be evaluated")
    for (robust in list(NA, "yes", c(TRUE, FALSE), 1))
        expect_error(rossi_cluster_fit(robust = robust), "'robust' must be TRUE or FALSE")
    # A row whose cluster is missing is left out like a row with any other
    # missing value.
    cluster <- (seq_len(432) - 1) %/% 4
    cluster[c(3, 50)] <- NA
    expect_warning(fit <- rossi_cluster_fit(cluster = cluster), "dropped 2 rows")
    expect_identical(fit$n, 430L)
    keep <- -c(3, 50)
    expect_equal(vcov(fit), vcov(ph_fit(d$time[keep], d$status[keep], d$x[keep, ],
                                        cluster = cluster[keep])))
    # The caller's vector is untouched.
    expect_identical(sum(is.na(cluster)), 2L)
})

test_that("the formula method refuses a wrong cluster by name and handles NA as na.action says", {
    d <- rossi
    d$id <- rep(1:144, 3)
    f <- cbind(week, arrest) ~ fin + age + prio
    cases <- list(
        list(quote(1:10), "'cluster' has length 10, but 'data' has 432 rows"),
        list(quote(list(id, 1:3)), "'cluster' has length 3, but 'data' has 432 rows"),
        list(quote(~ county), "'cluster' names a variable that is not in 'data': county"),
        list(quote(matrix(1:864, 432)), "'cluster' must be a vector, a factor, a list of them"),
        list(quote(as.raw(id %% 256)), "'cluster' must be a vector, a factor, a list of them"),
        list(quote(id ~ age), "'cluster' must be a one-sided formula"),
        list(quote(no_such_thing), "'cluster' cannot be evaluated")
    )
    for (case in cases)
        expect_error(eval(bquote(ph_fit(f, data = d, cluster = .(case[[1]])))), case[[2]],
                     fixed = TRUE, info = deparse(case[[1]]))
    # A cluster that evaluates to nothing is no cluster, as NULL is.
    nothing <- NULL
    expect_false(ph_fit(f, data = d, cluster = nothing)$robust)
    expect_false(ph_fit(f, data = d, cluster = NULL)$robust)
    # NA in the cluster: a missing value like any other.
    d$id[c(5, 77)] <- NA
    omitted <- ph_fit(f, data = d, cluster = ~ id)
    expect_identical(omitted$n, 430L)
    by_matrix <- ph_fit(d$week[-c(5, 77)], d$arrest[-c(5, 77)],
                        model.matrix(f, d[-c(5, 77), ])[, -1], cluster = d$id[-c(5, 77)])
    expect_identical(unname(vcov(omitted)), unname(vcov(by_matrix)))
    excluded <- update(omitted, na.action = na.exclude)
    expect_identical(unname(vcov(excluded)), unname(vcov(omitted)))
    for (type in c("martingale", "dfbeta")) {
        r <- residuals(excluded, type)
        expect_identical(NROW(r), 432L)
        expect_true(all(is.na(as.matrix(r)[c(5, 77), ])))
        expect_identical(unname(as.matrix(r)[-c(5, 77), , drop = FALSE]),
                         unname(as.matrix(residuals(omitted, type))))
    }
    expect_error(update(omitted, na.action = na.fail), "missing values")
})
