#!/usr/bin/env bash
# Loads the pages bubblesim writes in headless Chromium (check_page.py) and checks what they must
# show, and that the same run writes the same bytes twice.
#
#   pages_test.sh session BUBBLESIM PYTHON CHECKER [SCENARIO.json]  a session page (the default
#                                                                    session without a scenario)
#   pages_test.sh violation PROGRAM PYTHON CHECKER                  the page of a broken monitor,
#                                                                    written by PROGRAM OUT.html
#   pages_test.sh fleet BUBBLESIM PYTHON CHECKER SCENARIO.json [VARIANTS.json]
#
# Exit 77 (skipped) only when the violation page's program and its source are both gone; a
# program that writes no page fails.
set -uo pipefail
set -f  # selectors such as .lane[data-lane=banner] are not file patterns
kind="${1:?usage: pages_test.sh session|violation|fleet PROGRAM PYTHON CHECKER [ARGS]}"
program="${2?}"
python="${3:?}"
checker="${4:?}"
shift 4
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

skip() {
  echo "skipped: $*"
  exit 77
}

same_bytes() {
  cmp -s "$1" "$2" || fail "the same run wrote different pages: $(cmp "$1" "$2" 2>&1)"
}

lanes=(launches network consent vpn game banner interstitial rewarded)
session_expectations() {
  expect+=(--expect 'body[data-page="session"]=1')
  for lane in "${lanes[@]}"; do expect+=(--expect "#lanes .lane[data-lane=\"$lane\"]=1"); done
  expect+=(--expect '#lanes .mark[data-t]' --expect '#tooltip=1'
    --expect '#revenue svg path.revenue-line[data-format="total"]=1'
    --expect '#refusals' --expect '#summary' --expect '#monitors li.monitor')
}

# The monitors and earning formats of a run, from its text summary: every monitor is listed on
# the page, violated exactly when the run says so, and every format that earned has its curve.
summary_expectations() {
  local summary="$1" monitors=0 violated=0 status id format revenue
  while read -r status id; do
    monitors=$((monitors + 1))
    if [ "$status" = FAIL ]; then
      violated=$((violated + 1))
      expect+=(--expect "#monitors li.monitor.violated[data-monitor=\"$id\"]=1")
    else
      expect+=(--expect "#monitors li.monitor[data-monitor=\"$id\"]:not(.violated)=1")
    fi
  done < <(awk '/^invariants:$/ {on = 1; next} on && /^  (ok  |FAIL) / {sub(":$", "", $2); print $1, $2}' "$summary")
  [ "$monitors" -gt 0 ] || fail "no monitors in the run's summary"
  expect+=(--expect "#monitors li.monitor=$monitors")
  [ "$violated" = 0 ] && expect+=(--expect '#lanes .mark.violation=0')
  while read -r format revenue; do
    [ "$revenue" = 0.0000 ] || expect+=(--expect "#revenue path.revenue-line[data-format=\"$format\"]=1")
  done < <(sed -nE 's/^  (banner|interstitial|rewarded): .*, revenue \$([0-9.]+)$/\1 \2/p' "$summary")
}

expect=()
case "$kind" in
  session)
    help="$("$program" --help 2>&1)"
    grep -q -- '--html' <<<"$help" || fail "bubblesim --help names no --html"
    scenario=("$@")
    "$program" "${scenario[@]}" --no-progress --html "$work/a.html" >"$work/a.txt"
    status=$?
    [ "$status" = 0 ] || fail "bubblesim ${scenario[*]} --html: exit $status"
    "$program" "${scenario[@]}" --no-progress --html "$work/b.html" >/dev/null
    same_bytes "$work/a.html" "$work/b.html"
    session_expectations
    summary_expectations "$work/a.txt"
    expect+=(--interact)
    ;;
  violation)
    if [ -z "$program" ]; then
      # Its source beside this script but no program: the build names it otherwise.
      [ -f "$(dirname "$0")/violation_page.cpp" ] &&
        { echo "FAIL: violation_page.cpp exists but no violation_page program was built"; exit 1; }
      skip "no program that writes a violation's page yet"
    fi
    "$program" "$work/a.html" || fail "$program: exit $?"
    "$program" "$work/b.html" >/dev/null
    same_bytes "$work/a.html" "$work/b.html"
    session_expectations
    expect+=(--expect '#monitors li.monitor.violated' --expect '#lanes .mark.violation' --interact)
    ;;
  fleet)
    help="$("$program" fleet --help 2>&1)"
    grep -q -- '--players' <<<"$help" && grep -q -- '--html' <<<"$help" ||
      fail "bubblesim fleet --help names no --players or --html"
    scenario="${1:?fleet needs a scenario}"
    variants=()
    if [ $# -ge 2 ]; then
      [ -f "$2" ] || fail "no variants file $2"
      variants=(--variants "$2")
    fi
    # The page does not depend on how many threads played the players.
    "$program" fleet "$scenario" --players 4 "${variants[@]}" --jobs 1 --html "$work/a.html" \
      >/dev/null 2>"$work/a.err"
    status=$?
    cat "$work/a.err"
    [ "$status" = 0 ] || [ "$status" = 1 ] || fail "bubblesim fleet --html: exit $status"
    "$program" fleet "$scenario" --players 4 "${variants[@]}" --jobs 3 --html "$work/b.html" >/dev/null
    same_bytes "$work/a.html" "$work/b.html"
    expect+=(--expect 'body[data-page="fleet"]=1' --expect '#fleet-distribution [data-variant]'
      --expect '#paired-differences' --expect '#fleet-refusals')
    # Without a variants file the fleet plays one variant, "base".
    [ ${#variants[@]} = 0 ] && expect+=(--expect '#fleet-distribution [data-variant="base"]=1')
    ;;
  *)
    echo "pages_test.sh: unknown kind $kind" >&2
    exit 2
    ;;
esac

if [ -s "$work/a.html" ]; then
  "$python" "$checker" "$work/a.html" "${expect[@]}" || fail "the page did not pass the check"
else
  fail "no page was written"
fi
[ "$failed" = 0 ] && echo "pages_test $kind: passed"
exit "$failed"
