#!/usr/bin/env bash
# Chromium views three linked pages of the owner's, clicking from one to the next, in four
# rounds: with the README's <img> pixel line and with quillant.js, on the same server
# (scripts/serve --pages) and from another origin (a second static server, the pixel named by
# its whole address). Each round must leave three wide records with their PAGE and REFERRER, and
# the report's top pages and referrers must say so (pages_referrer_test.mjs).
#
#   tests/browser/pages_referrer.sh [--server lighttpd|nginx|apache] [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../e2e/server.sh
source "$here/../e2e/server.sh"
parse_e2e_arguments "$@"
[ "$E2E_PIXEL" -eq 1 ] || { echo "ok - $E2E_NAME: # SKIP the visit pixel is not built"; exit 0; }
[ -x "$E2E_BUILD/bin/quillant-admin" ] || { echo "ok - $E2E_NAME: # SKIP quillant-admin is not built"; exit 0; }
[ -d "$here/node_modules/playwright-core" ] || (cd "$here" && npm ci --no-audit --no-fund)

pages=$(mktemp -d "${TMPDIR:-/tmp}/quillant-pages.XXXXXX")
other=$(mktemp -d "${TMPDIR:-/tmp}/quillant-other.XXXXXX")
other_pid=
# shellcheck disable=SC2317  # called from the trap
cleanup() {
  [ -z "$other_pid" ] || { kill "$other_pid" 2>/dev/null; wait "$other_pid" 2>/dev/null; } || true
  stop_site_server || true
  rm -rf "$pages" "$other" "${WORK_DIR:-}"
}
trap cleanup EXIT

# write_round FOLDER ROUND COUNTING-LINE: one.html links two.html, two.html links three.html.
write_round() {
  local name next
  mkdir -p "$1/$2"
  for name in one two three; do
    case $name in one) next=two ;; two) next=three ;; *) next=one ;; esac
    cat >"$1/$2/$name.html" <<PAGE
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>$2 $name</title></head>
<body><h1>$2 $name</h1><p><a id="next" href="$next.html">next</a></p>
$3
</body></html>
PAGE
  done
}

start_site_server --open "${E2E_MODES[@]}" --pages "$pages"
site=$SERVER_URL
write_round "$pages" same-img '<img src="/quillant/quillant-pixel.exe" alt="" width="1" height="1">'
write_round "$pages" same-js '<script src="/quillant/quillant.js" async></script>'
write_round "$other" other-img "<img src=\"$site/quillant/quillant-pixel.exe\" alt=\"\" width=\"1\" height=\"1\"
     referrerpolicy=\"no-referrer-when-downgrade\">"
write_round "$other" other-js "<script src=\"$site/quillant/quillant.js\" async></script>"
chmod -R a+rX "$pages" "$other"

# The other origin: another host name and port, served by a plain static server.
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 30000))
  port_is_open "$port" && continue
  python3 -m http.server --bind 127.0.0.1 --directory "$other" "$port" >"$WORK_DIR/other.log" 2>&1 &
  other_pid=$!
  for _ in $(seq 1 50); do port_is_open "$port" && break; sleep 0.1; done
  port_is_open "$port" && break
  kill "$other_pid" 2>/dev/null || true; wait "$other_pid" 2>/dev/null || true; other_pid=
done
[ -n "$other_pid" ] || { echo "not ok - no port for the other origin's server"; exit 1; }

status=0
(cd "$here" && QUILLANT_URL=$site QUILLANT_OTHER_URL=http://localhost:$port \
   QUILLANT_SITE_DIR=$SITE_DIR QUILLANT_ADMIN=$E2E_BUILD/bin/quillant-admin \
   node --test-reporter=tap --test pages_referrer_test.mjs) || status=$?
kill "$other_pid" 2>/dev/null || true
wait "$other_pid" 2>/dev/null || true
other_pid=
if ! stop_site_server; then
  echo "# the server did not stop cleanly" >&2
  status=1
fi
exit "$status"
