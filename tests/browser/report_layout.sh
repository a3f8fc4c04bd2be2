#!/usr/bin/env bash
# The report page's layout in headless Chromium (report_layout_test.mjs) over the page that
# quillant-report.exe serves for 90 days of generated visits, for every day, the last 7 days
# and one day, and for a site that recorded nothing yet.
#
#   tests/browser/report_layout.sh [BUILD_DIR]      (default REPO/build; quillant-report built)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../../build}
[ -x "$build/bin/quillant-report" ] || { echo "ok - # SKIP the report program is not built"; exit 0; }
[ -d "$here/node_modules/playwright-core" ] || (cd "$here" && npm ci --no-audit --no-fund)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/site" "$work/empty"
python3 "$here/ninety_days.py" "$work/site/quillant.DBF" >/dev/null
pages=()
serve_page() {  # FOLDER QUERY NAME
  cp "$build/bin/quillant-report" "$1/quillant-report.exe"
  (cd "$1" && env -i REQUEST_METHOD=GET QUERY_STRING="$2" "$1/quillant-report.exe") |
    sed '1,/^$/d' >"$work/$3.html"
  pages+=("$work/$3.html")
}
serve_page "$work/site" "" every-day
serve_page "$work/site" "days=7" last-7-days
serve_page "$work/site" "days=30" last-30-days
serve_page "$work/site" "days=1" one-day
serve_page "$work/empty" "" nothing-recorded
cd "$here" && node --test-reporter=tap report_layout_test.mjs "${pages[@]}"
