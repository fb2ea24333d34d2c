# A time-varying covariate built from the bundled recidivism data (Rossi,
# Berk and Lenihan, 1980): each man's year of follow-up is cut at week 20
# into counting-process rows (start, stop], the arrest (if any) on the piece
# it falls in, and a covariate 'late' that is 0 on the first piece and 1 on
# the second.
#
# It shows two things. Cutting the rows alone changes nothing: the fit of
# the pieces with the same covariates is the fit of the whole rows. And a
# covariate that changes at week 20 lets an effect change there: with
# prio:late, the effect of prior convictions after week 20 is prio +
# prio:late, and the likelihood-ratio test of prio:late asks whether the
# hazard ratio of prio is the same before and after (a test of proportional
# hazards for prio, with one step in time).
library(quillon)

early <- transform(rossi, start = 0, stop = pmin(week, 20),
                   arrest = ifelse(week > 20, 0L, arrest), late = 0)
after <- transform(subset(rossi, week > 20), start = 20, stop = week, late = 1)
pieces <- rbind(early, after)
cat(sprintf("%d men, %d counting-process rows (%d followed past week 20)\n\n",
            nrow(rossi), nrow(pieces), nrow(after)))

whole <- ph_fit(cbind(week, arrest) ~ fin + age + race + wexp + mar + paro + prio,
                data = rossi)
split <- ph_fit(cbind(start, stop, arrest) ~ fin + age + race + wexp + mar + paro + prio,
                data = pieces)
cat("The pieces give the fit of the whole rows:\n")
cat(sprintf("  largest difference of a coefficient       %.1e\n",
            max(abs(coef(split) - coef(whole)))))
cat(sprintf("  difference of the log partial likelihood  %.1e\n",
            abs(split$loglik[2] - whole$loglik[2])))
# So does everything computed from the fit once the man is the cluster of
# his pieces: robust standard errors, residuals added up by man, the test of
# proportional hazards.
pieces$id <- c(seq_len(nrow(rossi)), which(rossi$week > 20))
by_man <- ph_fit(cbind(week, arrest) ~ fin + age + race + wexp + mar + paro + prio,
                 data = transform(rossi, id = seq_len(nrow(rossi))), cluster = ~ id)
pieces_by_man <- ph_fit(cbind(start, stop, arrest) ~ fin + age + race + wexp + mar + paro +
                            prio, data = pieces, cluster = ~ id)
cat(sprintf("  largest difference of a robust SE         %.1e\n",
            max(abs(sqrt(diag(vcov(pieces_by_man))) - sqrt(diag(vcov(by_man)))))))
cat(sprintf("  largest difference of a residual by man   %.1e\n",
            max(abs(rowsum(residuals(pieces_by_man), pieces$id) - residuals(by_man)))))
cat(sprintf("  largest difference of a PH chi-square     %.1e\n\n",
            max(abs(ph_test(pieces_by_man)$chisq - ph_test(by_man)$chisq))))

changing <- ph_fit(cbind(start, stop, arrest) ~ fin + age + race + wexp + mar + paro +
                       prio + prio:late, data = pieces)
print(summary(changing))
b <- coef(changing)
cat(sprintf("\nHazard ratio of one more prior conviction: %.3f up to week 20, %.3f after\n\n",
            exp(b[["prio"]]), exp(b[["prio"]] + b[["prio:late"]])))
test <- anova(split, changing)
print(test)
cat(sprintf(paste0("\nThe effect of prior convictions %s after week 20 (p = %.2f): ",
                   "%s proportional hazards for prio.\n"),
            if (test[2L, "Pr(>|Chi|)"] < 0.05) "changes" else "does not change detectably",
            test[2L, "Pr(>|Chi|)"],
            if (test[2L, "Pr(>|Chi|)"] < 0.05) "evidence against" else "no evidence against"))
