#!/usr/bin/env bash
# Runs every end-to-end test against the built programs: curl through the real lighttpd, then
# headless Chromium through the same server set-up. Installs what they need when missing
# (Debian's lighttpd, curl and chromium; playwright-core with npm ci from the lock file).
#
#   tests/e2e/run_all.sh [BUILD_DIR]     (default REPO/build; the programs must be built)
# Exits non-zero when any test fails. Screenshots: BUILD_DIR/artifacts/browser.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
for program in quillant dunmere; do
  [ -x "$build/bin/$program" ] || { echo "e2e: $build/bin/$program is not built" >&2; exit 1; }
done
build=$(cd "$build" && pwd)

missing=()
command -v curl >/dev/null || missing+=(curl)
command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ] || missing+=(lighttpd)
[ -n "${CHROMIUM:-}" ] || command -v chromium >/dev/null || missing+=(chromium)
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "e2e: installing Debian packages: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -q && apt-get install -y -q "${missing[@]}"
  elif sudo -n true 2>/dev/null; then
    sudo apt-get update -q && sudo apt-get install -y -q "${missing[@]}"
  else
    echo "e2e: missing ${missing[*]}; install them as root (apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

echo "e2e: installing playwright-core from tests/browser/package-lock.json"
(cd "$repo/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)

logs=$(mktemp -d "${TMPDIR:-/tmp}/quillant-e2e-logs.XXXXXX")
trap 'rm -rf "$logs"' EXIT
passed=0 failed=0 broken=()

echo "e2e: HTTP through lighttpd (tests/e2e/http_test.sh)"
http_status=0
timeout --kill-after=10 300 "$here/http_test.sh" "$build" 2>&1 | tee "$logs/http.log" || http_status=$?
http_counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$logs/http.log" | tail -n 1 || true)
if [ -n "$http_counts" ]; then
  passed=$((passed + ${http_counts%% passed*}))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) failed/\1/' <<<"$http_counts")))
fi
[ "$http_status" -eq 0 ] && [ -n "$http_counts" ] || broken+=(http)

echo "e2e: headless Chromium (tests/browser/run.sh)"
browser_status=0
timeout --kill-after=10 600 "$repo/tests/browser/run.sh" "$build" 2>&1 | tee "$logs/browser.log" || browser_status=$?
browser_pass=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$logs/browser.log" | tail -n 1)
browser_fail=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$logs/browser.log" | tail -n 1)
passed=$((passed + ${browser_pass:-0}))
failed=$((failed + ${browser_fail:-0}))
[ "$browser_status" -eq 0 ] && [ -n "$browser_pass" ] || broken+=(browser)

if [ ${#broken[@]} -gt 0 ]; then
  echo "e2e: FAILED: ${broken[*]} (screenshots in $build/artifacts/browser)"
  [ "$failed" -gt 0 ] || failed=${#broken[@]}
fi
echo "e2e: $passed passed, $failed failed"
[ ${#broken[@]} -eq 0 ]
