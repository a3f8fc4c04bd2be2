#!/usr/bin/env bash
# Serves a fresh site through scripts/serve and drives it in headless Chromium.
#
#   tests/browser/run.sh [BUILD_DIR]    (default REPO/build; programs already built)
# Screenshots go to BUILD_DIR/artifacts/browser; CHROMIUM names the browser (default: on PATH).
# QUILLANT_UPDATE_DOCS=1 also copies the main menu and read page screenshots into docs/.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../e2e/server.sh
source "$here/../e2e/server.sh"
build=$(cd "${1:-$E2E_REPO/build}" && pwd)
artifacts=$build/artifacts/browser

[ -d "$here/node_modules/playwright-core" ] || (cd "$here" && npm ci --no-audit --no-fund)

cleanup() { stop_site_server >/dev/null 2>&1 || true; remove_work_dir; }
trap cleanup EXIT
start_site_server "$build"

rm -rf "$artifacts"
mkdir -p "$artifacts"
echo "# screenshots in $artifacts"
status=0
(cd "$here" && QUILLANT_URL=$SERVER_URL QUILLANT_ARTIFACTS=$artifacts node --test browser_test.mjs) || status=$?

if [ "$status" -eq 0 ] && [ "${QUILLANT_UPDATE_DOCS:-0}" = 1 ]; then
  mkdir -p "$E2E_REPO/docs"
  cp "$artifacts/main-menu.png" "$E2E_REPO/docs/main-menu.png"
  cp "$artifacts/read-page.png" "$E2E_REPO/docs/read-page.png"
  echo "# copied main-menu.png and read-page.png into $E2E_REPO/docs"
fi
if ! stop_site_server; then
  echo "# the server did not stop cleanly" >&2
  status=1
fi
exit "$status"
