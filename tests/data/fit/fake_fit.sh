#!/bin/sh
# A stand-in model-fitting program: records its arguments one a line and
# writes a result file of two matrix expressions beside the data file.
out=$(dirname "$1")
for a in "$@"; do printf '%s\n' "$a"; done > "$out/fit_args.txt"
printf 'num = [1];\nden = [1 2 1];\n' > "$out/fit_result.m"
