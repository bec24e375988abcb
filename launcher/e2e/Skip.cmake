# Stands in for an end-to-end test whose tools are missing: says which, and ends
# with the exit code the test is registered to report as skipped.
message("skipped: ${REASON}")
message(FATAL_ERROR "not run")
