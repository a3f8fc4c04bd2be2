#!/usr/bin/env bash
# The headless Chromium flows of tests/browser through a web server and the FastCGI pools of
# scripts/serve-fastcgi, with a password file for the owner's pages.
#
#   browser_fastcgi.sh --server nginx|lighttpd BUILD
# Screenshots go to BUILD/artifacts/browser-fastcgi/SERVER.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=fastcgi_site.sh
source "$repo/tests/fastcgi/fastcgi_site.sh"
read_arguments "$@"
browser=$repo/tests/browser
[ -d "$browser/node_modules/playwright-core" ] || (cd "$browser" && npm ci --no-audit --no-fund)
make_work_folder fcgi-browser
artifacts=$build/artifacts/browser-fastcgi/$server
# shellcheck disable=SC2317  # called from the trap
cleanup() {
  stop_serving
  rm -rf "$work"
}
trap cleanup EXIT

make_password_file "$work/passwords"
owner_password=$OWNER_PASSWORD
start_serving "$work/site" "$work/run" --password-file "$work/passwords"

report=0
[ ! -x "$work/site/quillant-report.exe" ] || report=1
rm -rf "$artifacts" && mkdir -p "$artifacts"
cd "$browser"
QUILLANT_URL=http://127.0.0.1:$port QUILLANT_ARTIFACTS=$artifacts QUILLANT_REPORT=$report \
  QUILLANT_OWNER_NAME=owner QUILLANT_OWNER_PASSWORD=$owner_password node --test browser_test.mjs
