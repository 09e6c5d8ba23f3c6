#!/usr/bin/env bash
# Tests scripts/check-layers: each case gives the checker a one-file tree (and, where the case
# needs one, a list of exceptions) and expects it to pass, or to fail with a line that names the
# file, the line and the rule. Then the repository itself must pass, and a copy of it with one
# planted wrong include must fail on exactly that include.
#
#   tests/scripts/check_layers_test.sh [REPO]     REPO defaults to this repository
set -uo pipefail
repo="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
check="$repo/scripts/check-layers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

# expect | file | its second line | exceptions file content (may be empty) | expected output
cases=(
  'fail|src/engine/world.h|#include "platform/platform.h"||src/engine/world.h:2: includes "platform/platform.h" (layer platform): engine may include only its own folder'
  'fail|src/engine/a.cpp|  #  include "foundation/q.h"||src/engine/a.cpp:2: includes "foundation/q.h"'
  'pass|src/platform/mediation_service.h|#include "engine/event.h"||'
  'fail|src/foundation/a.cpp|#include "platform/curl/curl_http_client.h"||(layer platform/curl): foundation may include engine, platform'
  'fail|src/platform/curl/c.cpp|#include "foundation/qz_logger.h"||platform/curl may include engine, platform'
  'fail|src/platform/curl/c.cpp|#include "platform/posix/p.h"||(layer platform/posix)'
  'pass|apps/bubblesim/main.cpp|#include "platform/curl/curl_http_client.h"||'
  'fail|src/ads/ad_unit.h|#include "ad_presentation/loading_screen_popup.h"||src/ads/ad_unit.h:2: includes "ad_presentation/loading_screen_popup.h" (layer ad_presentation): ads may include engine, platform, foundation,'
  'pass|src/ad_presentation/a.cpp|#include "ads/ad_unit.h"||'
  'fail|src/remote_identity/a.cpp|#include "engagement/mobile_native_popups_controller.h"||remote_identity may include engine, platform, foundation, screen'
  'fail|src/game/a.cpp|#include "sim/device.h"||(layer sim): game may include'
  'fail|src/scene/startup_scene.cpp|#include "sim/device.h"||(layer sim): scene may include'
  'pass|src/sim/device.cpp|#include "scene/startup_scene.h"||'
  'fail|src/sim/a.cpp|#include "apps/bubblesim/x.h"||(layer apps): sim may include'
  'fail|src/ads/a.cpp|#include "nowhere/x.h"||includes "nowhere/x.h": "nowhere" is not a layer'
  'fail|src/newthing/a.cpp|#include "engine/world.h"||src/newthing/a.cpp: folder "newthing" is not a layer'
  'fail|src/ads/a.cpp|#include "../engine/world.h"||include paths are rooted at src/'
  'pass|src/ads/a.cpp|#include "ad_unit.h"||'
  'fail|src/sim/json_doc.h|#include <nlohmann/json.hpp>||src/sim/json_doc.h:2: includes <nlohmann/json.hpp> in a header'
  'fail|src/engine/prefs.h|#include <sqlite3.h>||heavy third-party headers go in .cpp files only'
  'pass|src/sim/json_doc.cpp|#include <nlohmann/json.hpp>||'
  'fail|src/engine/a.cpp|#include <sim/device.h>||src/engine/a.cpp:2: includes <sim/device.h>: project headers are included with quotes'
  'pass|src/engine/a.cpp|#include <sys/wait.h>||'
  'pass|src/ads/a.cpp|#include "ad_presentation/b.h"|src/ads/a.cpp ad_presentation/b.h the unit hands over to the screen|'
  'fail|src/ads/a.cpp|#include "remote_identity/b.h"|src/ads/a.cpp ad_presentation/b.h the unit hands over to the screen|the entry "src/ads/a.cpp ad_presentation/b.h the unit hands over to the screen" matches no include'
  'fail|src/ads/a.cpp|#include "ad_presentation/b.h"|src/ads/a.cpp ad_presentation/b.h|needs a file, the header it includes and the reason'
)

run_case() {  # expect, root, expected text, label
  local expect="$1" root="$2" want="$3" label="$4" out rc
  out="$(bash "$check" "$root" 2>&1)"
  rc=$?
  if [ "$expect" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $label: expected to pass, got exit $rc:"; echo "$out"; failed=1
  elif [ "$expect" = fail ] && [ $rc -ne 1 ]; then
    echo "FAIL $label: expected exit 1, got $rc:"; echo "$out"; failed=1
  elif [ -n "$want" ] && ! grep -qF -- "$want" <<<"$out"; then
    echo "FAIL $label: output lacks: $want"; echo "$out"; failed=1
  fi
}

n=0
for c in "${cases[@]}"; do
  IFS='|' read -r expect file line exceptions want <<<"$c"
  n=$((n + 1))
  root="$work/case$n"
  mkdir -p "$root/$(dirname "$file")" "$root/scripts"
  printf '// fixture\n%s\n' "$line" >"$root/$file"
  [ -n "$exceptions" ] && printf '%s\n' "$exceptions" >"$root/scripts/layer-exceptions"
  run_case "$expect" "$root" "$want" "case $n ($file: $line)"
done

# The repository as it is.
run_case pass "$repo" "" "the repository"

# A copy of the repository with one wrong include planted in the ad unit's header.
copy="$work/planted"
mkdir -p "$copy/scripts"
cp -r "$repo/src" "$repo/apps" "$copy/"
cp "$repo/scripts/layer-exceptions" "$copy/scripts/"
echo '#include "sim/device.h"' >>"$copy/src/ads/ad_unit.h"
planted_line="$(wc -l <"$copy/src/ads/ad_unit.h")"
run_case fail "$copy" "src/ads/ad_unit.h:$planted_line: includes \"sim/device.h\" (layer sim): ads may include" \
  "planted include"
if [ "$(bash "$check" "$copy" 2>&1 | grep -c ':[0-9]*: includes')" -ne 1 ]; then
  echo "FAIL planted include: expected exactly one fault"; bash "$check" "$copy"; failed=1
fi

exit $failed
