#!/usr/bin/env bash
# Writes the hand-made seeds of the fuzz corpora (tests/fuzz/corpus/*/seed-*).
# The byte layout is the one fuzz_input.h reads: a byte below 16 picks a
# special double (15 is 1e-9, 4 NaN, 5 +Inf), a byte s in 16..239 is the
# grid value (s - 128) / 8, so 128 is 0, 136 is 1, 144 is 2, 168 is 5.
# The other corpus files were found by the fuzzers and kept because they
# widen coverage.
set -eu
cd "$(dirname "$0")"
k=corpus/kernels
e=corpus/engine
mkdir -p "$k" "$e"

# Order 3, A = ((1,2,0),(2,1,1),(0,1,5)): a rejected negative pivot with a
# leftover below it; b = (1,1,1).
printf '\x03\x0f\x88\x90\x80\x88\x88\xa8\x80\x80\x80\x04\x04\x04\x88\x88\x88\x05\x05\x05' > "$k/seed-leftover"
# Order 3, A = ((2,0,1),(0,0,0),(1,0,3)): a zero pivot in the middle.
printf '\x03\x0f\x90\x80\x88\x80\x80\x98\x80\x80\x80\x80\x80\x80\x88\x88\x88\x80\x80\x80' > "$k/seed-zero-pivot"
# Order 2, A = ((2,1),(1,1)), toler 0.25: a pivot exactly at the threshold.
printf '\x02\x82\x90\x88\x88\x80\x80\x88\x88\x80' > "$k/seed-threshold"
# Order 2, zero matrix with toler 1e-9: NaN spreads through the elimination.
printf '\x02\x0f\x80\x80\x80\x80\x80\x88\x88\x80' > "$k/seed-zero-matrix"
# Order 12 of all-NaN elements and a NaN tolerance.
printf '\x0c\x04' > "$k/seed-nan-12"; head -c 400 /dev/zero | tr '\0' '\4' >> "$k/seed-nan-12"

# Engine: 6 observations, 1 covariate, Efron, max_iter 20, both tolerances
# 1e-9. Per observation: time, status (0x80 = event, 0x00 = censored),
# stratum marker, weight 1, offset 0. Two strata of times (1, 1, 2) and
# (1, 2, 3); the first holds two tied events and ends at the third
# observation. Covariate (0, 1, 2, 3, 1, 0), starting coefficient 0.
obs='\x88\x80\x00\x88\x80''\x88\x80\x00\x88\x80''\x90\x80\x80\x88\x80''\x88\x00\x00\x88\x80''\x90\x80\x00\x88\x80''\x98\x80\x80\x88\x80'
printf '\x06\x01\x01\x16\x0f\x0f'"$obs"'\x80\x88\x90\x98\x88\x80''\x80' > "$e/seed-efron-strata"
printf '\x06\x01\x00\x16\x0f\x0f'"$obs"'\x80\x88\x90\x98\x88\x80''\x80' > "$e/seed-breslow-strata"
# The same with no covariates, and with max_iter 0 and -2.
printf '\x06\x00\x01\x16\x0f\x0f'"$obs" > "$e/seed-no-covariates"
printf '\x06\x01\x01\x02\x0f\x0f'"$obs"'\x80\x88\x90\x98\x88\x80''\x80' > "$e/seed-max-iter-0"
printf '\x06\x01\x01\x00\x0f\x0f'"$obs"'\x80\x88\x90\x98\x88\x80''\x80' > "$e/seed-max-iter-neg"
