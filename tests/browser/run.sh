#!/usr/bin/env bash
# Serves a fresh site through a web server (lighttpd, nginx or Apache, started by scripts/serve
# with a password file for the owner's pages) on a free port, drives it in headless Chromium as a
# visitor and as the owner, and stops the server at the end.
#
#   tests/browser/run.sh [--server lighttpd|nginx|apache] [BUILD_DIR]
#                        (default lighttpd and REPO/build; programs built)
# Screenshots go to BUILD_DIR/artifacts/browser/SERVER; CHROMIUM names the browser (default: on
# PATH). QUILLANT_UPDATE_DOCS=1 also copies the main menu and read page screenshots into docs/
# (the report page's, of 90 days of visits, comes from scripts/report-screenshot).
# The flows share one visitor book, each going on from the one before, so they run as one.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../e2e/server.sh
source "$here/../e2e/server.sh"
parse_e2e_arguments "$@"
build=$E2E_BUILD
artifacts=$build/artifacts/browser/$E2E_SERVER

[ -d "$here/node_modules/playwright-core" ] || (cd "$here" && npm ci --no-audit --no-fund)

# shellcheck disable=SC2317  # called from the trap
cleanup() { stop_site_server >/dev/null 2>&1 || true; remove_work_dir; }
trap cleanup EXIT
start_site_server

rm -rf "$artifacts"
mkdir -p "$artifacts"
echo "# screenshots in $artifacts"
status=0
(cd "$here" && QUILLANT_URL=$SERVER_URL QUILLANT_ARTIFACTS=$artifacts QUILLANT_REPORT=$E2E_REPORT \
   QUILLANT_SITE_DIR=$SITE_DIR QUILLANT_ADMIN=$build/bin/quillant-admin QUILLANT_OWNER_NAME=$OWNER_NAME QUILLANT_OWNER_PASSWORD=$OWNER_PASSWORD node --test browser_test.mjs) ||
  status=$?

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
