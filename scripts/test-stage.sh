#!/usr/bin/env bash
# Runs one stage of `make test` and records how it ended for the closing summary: the exit
# status and the wall time go to RECORDS/STAGE.stage. The stage's own output passes unchanged.
# The script itself always succeeds, so that every stage runs; the summary decides the result.
# Usage: scripts/test-stage.sh RECORDS STAGE COMMAND [ARGUMENTS...]
set -uo pipefail
records=$1
stage=$2
shift 2
mkdir -p "$records"
start=$(date +%s.%N)
"$@"
status=$?
end=$(date +%s.%N)
echo "$status $start $end" > "$records/$stage.stage"
exit 0
