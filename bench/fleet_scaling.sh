#!/usr/bin/env bash
# How a fleet run of the default scenario scales on this machine: `bubblesim fleet` at 1, 2, 4, ...
# jobs up to every core, then `bubblesim-mpi fleet` under mpirun at 1, 2, 4, ... ranks of one job
# each. Prints one row per run: its wall time, players per second, and the speed-up over the same
# kind of run with one worker. Every run must print the same report; a run whose report differs
# from the first one's is marked.
#
#   bench/fleet_scaling.sh [BUILD_DIR] [PLAYERS]
#
# BUILD_DIR (default build-release) holds bubblesim and, from a build configured with
# -DBUBBLE_MPI=ON, bubblesim-mpi (the MPI rows are left out without it). For real figures use a
# Release build:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUBBLE_TESTS=OFF -DBUBBLE_MPI=ON
#   cmake --build build-release --target bubblesim bubblesim-mpi
# PLAYERS defaults to 1000. The ranks talk through shared memory only, and are not bound to cores,
# so that they are scheduled as the jobs' threads are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-release}"
players="${2:-1000}"
scenario="$root/scenarios/default.json"
bubblesim="$build/bubblesim"
bubblesim_mpi="$build/bubblesim-mpi"

if ! help="$("$bubblesim" fleet --help 2>&1)" || ! grep -q -- '--players' <<<"$help"; then
  echo "fleet_scaling: $bubblesim has no fleet subcommand (build it first)" >&2
  exit 2
fi
export OMPI_MCA_btl=self,vader OMPI_MCA_pml=ob1 OMPI_MCA_btl_vader_single_copy_mechanism=none
export OMPI_MCA_oob_tcp_if_include=lo

cores="$(nproc)"
counts=()
for ((n = 1; n < cores; n *= 2)); do counts+=("$n"); done
counts+=("$cores")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs the command, keeps its report, and prints its wall time in seconds. Status 1 (a monitor
# fired for some player) is a report like any other; a higher one ends the script.
timed() {
  local start end status=0
  start="$(date +%s.%N)"
  "$@" >"$work/report" </dev/null || status=$?
  end="$(date +%s.%N)"
  if [ "$status" -gt 1 ]; then
    echo "fleet_scaling: $* failed with status $status" >&2
    return 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

# One row: kind, workers, seconds, and the seconds of the same kind with one worker.
row() {
  local same="same report"
  if [ ! -f "$work/first" ]; then
    cp "$work/report" "$work/first"
  elif ! cmp -s "$work/first" "$work/report"; then
    same="REPORT DIFFERS"
  fi
  awk -v kind="$1" -v n="$2" -v t="$3" -v base="$4" -v p="$players" -v same="$same" \
    'BEGIN { printf "%-14s %7d %9.2f %11.1f %8.2fx  %s\n", kind, n, t, p / t, base / t, same }'
}

echo "fleet of $players players of $(basename "$scenario"), $cores cores"
printf "%-14s %7s %9s %11s %9s\n" "run" "workers" "seconds" "players/s" "speed-up"
base=""
for jobs in "${counts[@]}"; do
  t="$(timed "$bubblesim" fleet "$scenario" --players "$players" --jobs "$jobs")"
  base="${base:-$t}"
  row "jobs" "$jobs" "$t" "$base"
done
if [ -x "$bubblesim_mpi" ]; then
  base=""
  for ranks in "${counts[@]}"; do
    t="$(timed mpirun --allow-run-as-root --oversubscribe --bind-to none -np "$ranks" \
      "$bubblesim_mpi" fleet "$scenario" --players "$players" --jobs 1)"
    base="${base:-$t}"
    row "mpi ranks" "$ranks" "$t" "$base"
  done
else
  echo "(no $bubblesim_mpi: configure with -DBUBBLE_MPI=ON for the MPI rows)"
fi
