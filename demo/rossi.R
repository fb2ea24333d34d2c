# Fits the bundled recidivism data (Rossi et al., 1980) with Efron ties
# through the native entry point and prints the result list.
library(quillon)

rossi <- read.csv(system.file("extdata", "rossi.csv", package = "quillon"))
rossi <- rossi[order(rossi$week), ]
x <- cbind(fin = rossi$fin == "yes", age = rossi$age, race = rossi$race == "black",
           wexp = rossi$wexp == "yes", mar = rossi$mar == "married",
           paro = rossi$paro == "yes", prio = rossi$prio) * 1.0
n <- nrow(rossi)
fit <- .Call("cf6", 20L, as.double(rossi$week), as.integer(rossi$arrest), x,
             rep(0, n), rep(1, n), c(rep(0L, n - 1L), 1L), 1L, 1e-9, 1e-9,
             rep(0, ncol(x)), 0L, PACKAGE = "quillon")
print(fit)
