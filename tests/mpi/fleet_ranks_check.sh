#!/usr/bin/env bash
# Runs fleet_ranks_check under mpirun with three ranks, one case per line of the table below:
# gathers and broadcasts that must come out right, a gather past 2 GiB that every rank must
# refuse alike, and ranks that end early, which must end the whole run (with the status and the
# line that names the rank that left) rather than leave the others waiting. Each run has a time
# limit, so a hang fails its case instead of the whole test.
#
#   tests/mpi/fleet_ranks_check.sh MPIRUN CHECK_PROGRAM
#
# The OpenMPI settings (loopback and shared memory only) come from the environment; see the
# test's registration in CMakeLists.txt.
set -uo pipefail
mpirun="$1"
check="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

# name | arguments | expected exit status | text standard output or error must contain
cases=(
  'gathers in rank order||0|ok'
  'a gather past 2 GiB|oversize|0|ok'
  'rank 0 leaves before the first call|leave 0 0|2|rank 0 ended after 0 collective calls'
  'rank 2 leaves before the first call|leave 2 0|2|rank 2 ended after 0 collective calls'
  'rank 1 leaves between gathers|leave 1 1|2|rank 1 ended after 1 collective calls'
  'rank 2 throws before the broadcast|leave 2 2 throw|2|rank 2 ended after 2 collective calls'
  'rank 1 fails after the last call|leave 1 4|2|'
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name args want_status want_text <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are words
  timeout 120 "$mpirun" --allow-run-as-root --oversubscribe -np 3 "$check" $args \
    >"$work/out" 2>"$work/err" </dev/null
  status=$?
  problem=""
  if [ "$status" -eq 124 ]; then
    problem="did not end within 120 s"
  elif [ "$status" -ne "$want_status" ]; then
    problem="exit status $status, expected $want_status"
  elif [ -n "$want_text" ] && ! grep -qF -- "$want_text" "$work/out" "$work/err"; then
    problem="no line with '$want_text'"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: $name: $problem"
    echo "--- standard output"; head -c 4000 "$work/out"
    echo "--- standard error"; head -c 4000 "$work/err"
    failed=1
  else
    echo "ok: $name"
  fi
done
exit "$failed"
