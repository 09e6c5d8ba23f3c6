#!/usr/bin/env bash
# Tests the page checker (check_page.py) on the hand-written pages of fixtures/: each case loads
# one in headless Chromium and expects an exit status and the lines that name its problems. After
# every case no browser process may be left and its profile must be gone. Then: the screenshot's
# size, a browser that dies or hangs at start (its environment without the sanitizers' variables,
# its processes ended), and a checker killed mid-check that takes its browser with it.
#
#   tests/browser/check_page_test.sh PYTHON [CHECKER]   CHECKER defaults to the one beside this
set -uo pipefail
set -f  # options such as .lane[data-lane=banner] are not file patterns
here="$(cd "$(dirname "$0")" && pwd)"
python="${1:?usage: check_page_test.sh PYTHON [CHECKER]}"
checker="${2:-$here/check_page.py}"
fixtures="$here/fixtures"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The checker's profiles and the browser's temporary files all go under here.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# A process that runs (a zombie, killed and waiting for its reaper, does not).
running() {
  local state
  state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)"
  [ -n "$state" ] && [ "$state" != Z ]
}

browser_processes() {
  pgrep -f -- "$TMPDIR" || true
}

# After a check: nothing of the browser left, neither processes nor files.
expect_clean() {
  local what="$1"
  local left
  left="$(browser_processes)"
  [ -z "$left" ] || fail "$what: browser processes left: $left"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$what: left in the temporary folder: $(ls -A "$TMPDIR")"
}

# fixture | checker options | exit status | lines expected in the output (each after a |)
cases=(
  'clean.html|--expect #lanes --expect .lane[data-lane=banner] --expect .mark=4 --interact|0|clean.html: ok'
  'clean.html|--expect #monitors --expect .mark=5 --expect li[ --expect #lanes|1|clean.html: missing: #monitors|clean.html: .mark: 4 elements, expected 5|clean.html: invalid selector: li['
  'throws.html||1|throws.html: script error: Error: drawing the lanes failed (throws.html:10)'
  'console_error.html||1|console_error.html: console.error: no revenue for {format: banner}'
  'fetches.html||1|fetches.html: network request: http://127.0.0.1:9/chart.js|fetches.html: network request: http://127.0.0.1:9/pixel.png'
  # The browser's wording of the block changes between its versions; its source and topic do not.
  'csp_blocked.html||1|csp_blocked.html: browser error (security): |Content Security Policy directive'
  'never_ready.html|--timeout 3|1|never_ready.html: not ready: body[data-ready="1"] did not appear within 3 s'
  'hangs.html|--timeout 3 --expect body|1|hangs.html: the page stopped answering'
  'static_lanes.html|--interact|1|static_lanes.html: interact: #tooltip is empty while a .mark is hovered|static_lanes.html: interact: a wheel turn over #lanes moved no .mark (no zoom)|static_lanes.html: interact: a drag across #lanes moved no .mark (no pan)'
  'never_ready.html|--expect|2|expected one argument'
  'no_such_page.html||2|no such page'
)

for case in "${cases[@]}"; do
  IFS='|' read -r -a fields <<<"$case"
  page="${fields[0]}"
  read -r -a options <<<"${fields[1]}"
  want_status="${fields[2]}"
  output="$("$python" "$checker" "$fixtures/$page" "${options[@]}" 2>&1)"
  status=$?
  what="$page ${fields[1]}"
  [ "$status" = "$want_status" ] || fail "$what: exit $status, expected $want_status; output:"$'\n'"$output"
  for line in "${fields[@]:3}"; do
    grep -qF -- "$line" <<<"$output" || fail "$what: no line with: $line; output:"$'\n'"$output"
  done
  if [ "$want_status" = 0 ]; then
    [ "$output" = "$fixtures/$page: ok" ] || fail "$what: more than the ok line:"$'\n'"$output"
  elif [ "$want_status" = 1 ]; then
    # One line per problem, each naming the page; never the ok line.
    grep -vqF -- "$fixtures/$page: " <<<"$output" && fail "$what: a line without the page: $output"
    grep -qF -- ": ok" <<<"$output" && fail "$what: a failed page also said ok"
  fi
  expect_clean "$what"
done

# The screenshot is a PNG of the viewport's size.
shot="$work/shot.png"
"$python" "$checker" "$fixtures/clean.html" --screenshot "$shot" --size 640x360 >/dev/null 2>&1 ||
  fail "screenshot: the clean page failed"
read -r -a header <<<"$(od -An -tu1 -N24 "$shot" 2>/dev/null | tr '\n' ' ')"
if [ "${#header[@]}" -lt 24 ] || [ "${header[1]} ${header[2]} ${header[3]}" != "80 78 71" ]; then
  fail "screenshot: $shot is not a PNG"
else
  width=$(((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]))
  height=$(((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]))
  [ "${width}x${height}" = 640x360 ] || fail "screenshot: ${width}x${height}, expected 640x360"
fi
expect_clean "screenshot"

# A stand-in browser that records its environment and arguments, starts a helper process (as the
# real one starts its zygotes) and then exits at once or hangs. The checker is given what
# scripts/test exports for the sanitized programs, and a library to preload.
fake="$work/fake_browser"
cat >"$fake" <<'EOF'
#!/usr/bin/env bash
env >"$FAKE_BROWSER_OUT.env"
printf '%s\n' "$@" >"$FAKE_BROWSER_OUT.args"
sleep 600 &
echo "$$ $!" >"$FAKE_BROWSER_OUT.pids"
[ "$FAKE_BROWSER_MODE" = exit ] && exit 3
wait
EOF
chmod +x "$fake"
for mode in exit hang; do
  out="$work/fake_$mode"
  output="$(FAKE_BROWSER_OUT="$out" FAKE_BROWSER_MODE="$mode" LD_PRELOAD=libm.so.6 \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1 \
    "$python" "$checker" "$fixtures/clean.html" --browser "$fake" --start-timeout 2 2>&1)"
  status=$?
  [ "$status" = 2 ] || fail "fake browser ($mode): exit $status, expected 2: $output"
  case "$mode" in
    exit) want="the browser exited (3) before it opened its debugging port" ;;
    hang) want="the browser opened no debugging port in time" ;;
  esac
  grep -qF -- "$want" <<<"$output" || fail "fake browser ($mode): no line with: $want; output: $output"
  if grep -qE '^(LD_PRELOAD|ASAN_OPTIONS|UBSAN_OPTIONS)=' "$out.env" 2>/dev/null; then
    fail "fake browser ($mode): the browser got: $(grep -E '^(LD_PRELOAD|[A-Z]+SAN_OPTIONS)=' "$out.env")"
  fi
  grep -qx -- '--remote-debugging-port=0' "$out.args" || fail "fake browser ($mode): no --remote-debugging-port=0"
  grep -q -- "^--user-data-dir=$TMPDIR/" "$out.args" || fail "fake browser ($mode): no fresh profile under $TMPDIR"
  sandbox_off=0
  grep -qx -- '--no-sandbox' "$out.args" && sandbox_off=1
  [ "$sandbox_off" = "$([ "$(id -u)" = 0 ] && echo 1 || echo 0)" ] ||
    fail "fake browser ($mode): --no-sandbox must be given exactly when running as root"
  read -r browser_pid helper_pid <"$out.pids"
  for pid in $browser_pid $helper_pid; do
    if running "$pid"; then
      fail "fake browser ($mode): process $pid still runs"
      kill -KILL "$pid"
    fi
  done
  expect_clean "fake browser ($mode)"
done

# A checker killed outright (as a test runner's time-out does) ends its browser too.
"$python" "$checker" "$fixtures/never_ready.html" --timeout 60 >/dev/null 2>&1 &
checker_pid=$!
for _ in $(seq 100); do
  [ -n "$(browser_processes)" ] && break
  sleep 0.2
done
if [ -z "$(browser_processes)" ]; then
  fail "killed checker: the browser never started"
  kill "$checker_pid"
  { wait "$checker_pid"; } 2>/dev/null
else
  kill -KILL "$checker_pid"
  { wait "$checker_pid"; } 2>/dev/null
  for _ in $(seq 50); do
    [ -z "$(browser_processes)" ] && break
    sleep 0.2
  done
  left="$(browser_processes)"
  [ -z "$left" ] || { fail "killed checker: browser processes left: $left"; kill -KILL $left; }
fi

[ "$failed" = 0 ] && echo "check_page: all cases passed"
exit "$failed"
