#!/usr/bin/env bash
# Runs every end-to-end test by hand, one after the other, for each server (or the one named):
# curl through the server (http_test.sh), then headless Chromium (tests/browser/run.sh). Each
# starts and stops its own server on a free port. Installs what they need first (setup.sh).
# Under CTest the same run as separate entries, e2e.SERVER.http and e2e.SERVER.browser.
#
#   tests/e2e/run_all.sh [--server lighttpd|nginx|apache] [BUILD_DIR]   (default REPO/build; programs built)
# Exits non-zero when any test fails. Screenshots: BUILD_DIR/artifacts/browser/SERVER.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=server.sh
source "$here/server.sh"
parse_e2e_arguments "$@"
servers=("${E2E_SERVERS[@]}")
[ "$E2E_SERVER_NAMED" -eq 0 ] || servers=("$E2E_SERVER")
build=$E2E_BUILD

"$here/setup.sh" "${servers[@]}" browser

logs=$(mktemp -d "${TMPDIR:-/tmp}/quillant-e2e-logs.XXXXXX")
trap 'rm -rf "$logs"' EXIT
passed=0 failed=0 broken=()

for server in "${servers[@]}"; do
  echo "e2e: HTTP through $server (tests/e2e/http_test.sh)"
  http_status=0
  timeout --kill-after=10 300 "$here/http_test.sh" --server "$server" "$build" 2>&1 |
    tee "$logs/$server-http.log" || http_status=$?
  http_counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$logs/$server-http.log" | tail -n 1 || true)
  if [ -n "$http_counts" ]; then
    passed=$((passed + ${http_counts%% passed*}))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed/\1/' <<<"$http_counts")))
  fi
  [ "$http_status" -eq 0 ] && [ -n "$http_counts" ] || broken+=("$server.http")

  echo "e2e: headless Chromium through $server (tests/browser/run.sh)"
  browser_status=0
  timeout --kill-after=10 600 "$E2E_REPO/tests/browser/run.sh" --server "$server" "$build" 2>&1 |
    tee "$logs/$server-browser.log" || browser_status=$?
  browser_pass=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$logs/$server-browser.log" | tail -n 1)
  browser_fail=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$logs/$server-browser.log" | tail -n 1)
  passed=$((passed + ${browser_pass:-0}))
  failed=$((failed + ${browser_fail:-0}))
  [ "$browser_status" -eq 0 ] && [ -n "$browser_pass" ] || broken+=("$server.browser")
done

if [ ${#broken[@]} -gt 0 ]; then
  echo "e2e: FAILED: ${broken[*]} (screenshots in $build/artifacts/browser)"
  [ "$failed" -gt 0 ] || failed=${#broken[@]}
fi
echo "e2e: $passed passed, $failed failed"
[ ${#broken[@]} -eq 0 ]
