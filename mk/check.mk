# R CMD check --as-cran of the package tarball, run offline.
#
#   make check   build the tarball into build/, check it there, and fail on
#                any ERROR or WARNING, or on any NOTE but the one about native
#                routines not being registered (R finds cf6 by its name).
#                CHECK_FLAGS go to R CMD check (make test sets --no-tests).
CHECK_DIR := $(BUILD)/check
# checkbashisms (from devscripts) lets the check vet configure and cleanup.
CHECK_DEPS := devscripts

# A UTF-8 locale whatever the caller's (the package's Encoding is UTF-8, and
# in a plain C locale check warns that it cannot switch to one). No network:
# no CRAN incoming checks (they look up the package on CRAN), no clock check
# against a time server, and no checks that need tools this machine does not
# have (HTML Tidy, the V8 package for math rendering).
CHECK_ENV := LANG=C.UTF-8 LC_ALL=C.UTF-8 \
             _R_CHECK_CRAN_INCOMING_=FALSE \
             _R_CHECK_CRAN_INCOMING_REMOTE_=FALSE \
             _R_CHECK_FUTURE_FILE_TIMESTAMPS_=FALSE \
             _R_CHECK_SYSTEM_CLOCK_=FALSE \
             _R_CHECK_RD_VALIDATE_RD2HTML_=FALSE \
             _R_CHECK_RD_MATH_RENDERING_=FALSE

# Reads 00check.log. The one NOTE allowed is "checking compiled code" with
# nothing in it but the advice to register native routines.
define CHECK_LOG_AWK
/^\* / { in_compiled = 0 }
/^\* .* (ERROR|WARNING)$$/ { bad = bad "\n" $$0 }
/^\* .* NOTE$$/ {
    if ($$0 ~ /checking compiled code/) in_compiled = 1; else bad = bad "\n" $$0
    next
}
in_compiled && NF && !/quillon\.so|R_registerRoutines|good practice to register|^search\.$$|Writing portable packages/ {
    bad = bad "\n  unexpected in the compiled-code NOTE: " $$0
}
/^Status: / { status = $$0 }
END {
    if (status == "") bad = bad "\nno Status line"
    else if (status !~ /^Status: (OK|1 NOTE)$$/) bad = bad "\n" status
    if (bad != "") { print "R CMD check failed:" bad; exit 1 }
    print "R CMD check passed (" status ")"
}
endef
export CHECK_LOG_AWK

.PHONY: check

check: test-deps
	@tools/ensure-deps $(CHECK_DEPS)
	$(call package_tarball,$(CHECK_DIR))
	cd $(CHECK_DIR) && $(CHECK_ENV) R CMD check --as-cran --no-manual $(CHECK_FLAGS) quillon_*.tar.gz \
	  > check.log 2>&1 || { cat check.log; exit 1; }
	@awk "$$CHECK_LOG_AWK" $(CHECK_DIR)/quillon.Rcheck/00check.log
