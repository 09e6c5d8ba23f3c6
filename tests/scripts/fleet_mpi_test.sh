#!/usr/bin/env bash
# A fleet run prints the same bytes and ends with the same status however it is spread: one job,
# eight jobs, or three MPI ranks of two jobs each, in text and in JSON. Played for the default
# scenario and for every population scenario shipped.
#
#   tests/scripts/fleet_mpi_test.sh BUBBLESIM BUBBLESIM_MPI MPIRUN SCENARIOS_DIR
#
# The OpenMPI settings (loopback and shared memory only) come from the environment; see the
# test's registration in CMakeLists.txt.
set -uo pipefail
bubblesim="$1"
bubblesim_mpi="$2"
mpirun="$3"
scenarios="$4"
players=40

if ! help="$("$bubblesim" fleet --help 2>&1)" || ! grep -q -- '--players' <<<"$help"; then
  echo "FAIL: bubblesim fleet --help fails or lists no --players"
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

# Runs one way of playing the fleet: name, then the command; keeps its output and status.
play() {
  local name="$1"
  shift
  timeout 600 "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  echo $? >"$work/$name.status"
}

shopt -s nullglob
for scenario in "$scenarios/default.json" "$scenarios"/population*.json; do
  for format in text json; do
    extra=()
    [ "$format" = json ] && extra=(--json)
    label="$(basename "$scenario" .json) ($format)"
    play jobs1 "$bubblesim" fleet "$scenario" --players "$players" --jobs 1 "${extra[@]}"
    play jobs8 "$bubblesim" fleet "$scenario" --players "$players" --jobs 8 "${extra[@]}"
    play ranks3 "$mpirun" --allow-run-as-root --oversubscribe -np 3 \
      "$bubblesim_mpi" fleet "$scenario" --players "$players" --jobs 2 "${extra[@]}"
    problem=""
    if [ ! -s "$work/jobs1.out" ]; then
      problem="--jobs 1 printed nothing (status $(cat "$work/jobs1.status"))"
    elif [ "$(cat "$work/jobs1.status")" -gt 1 ]; then
      problem="--jobs 1 failed with status $(cat "$work/jobs1.status")"
    else
      for other in jobs8 ranks3; do
        if [ "$(cat "$work/$other.status")" != "$(cat "$work/jobs1.status")" ]; then
          problem="$other ended with status $(cat "$work/$other.status"), --jobs 1 with $(cat "$work/jobs1.status")"
        elif ! cmp -s "$work/jobs1.out" "$work/$other.out"; then
          problem="$other printed other bytes than --jobs 1"
          diff "$work/jobs1.out" "$work/$other.out" | head -20
        fi
        [ -n "$problem" ] && break
      done
    fi
    if [ -n "$problem" ]; then
      echo "FAIL: $label: $problem"
      for run in jobs1 jobs8 ranks3; do
        echo "--- $run standard error"
        head -c 3000 "$work/$run.err"
      done
      failed=1
    else
      echo "ok: $label"
    fi
  done
done
exit "$failed"
