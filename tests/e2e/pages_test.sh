#!/usr/bin/env bash
# The owner's own pages beside the programs (scripts/serve --pages DIR): a page at /, its
# pixel line as the README writes it recording the view with the page in the Referer, hidden
# files and the site folder never handed out, / still leading to the front program without
# --pages, and a pages folder that would expose the site refused before anything starts.
#
#   tests/e2e/pages_test.sh [--server lighttpd|nginx|apache] [--fastcgi] [BUILD_DIR]
# shellcheck disable=SC2016  # check runs single-quoted tests through eval
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=server.sh
source "$here/server.sh"
parse_e2e_arguments "$@"
[ "$E2E_PIXEL" -eq 1 ] || { echo "ok - $E2E_NAME: # SKIP the visit pixel is not built"; exit 0; }

passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1; shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok - $E2E_NAME pages: $description"
  else
    failed=$((failed + 1)); echo "not ok - $E2E_NAME pages: $description"
  fi
}

pages=$(mktemp -d "${TMPDIR:-/tmp}/quillant-pages.XXXXXX")
# shellcheck disable=SC2317  # called from the trap
cleanup() { stop_site_server || true; rm -rf "$pages" "${WORK_DIR:-}"; }
trap cleanup EXIT
mkdir -p "$pages/notes"
cat >"$pages/index.html" <<'PAGE'
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Home</title></head>
<body><p>The owner's home page.</p>
<img src="/quillant/quillant-pixel.exe" width="1" height="1" alt=""></body></html>
PAGE
echo '<!DOCTYPE html><title>About</title><p>About us.</p>' >"$pages/notes/about.html"
echo 'owner:secret' >"$pages/.htpasswd"
mkdir "$pages/.git" && echo '[core]' >"$pages/.git/config"
chmod -R a+rX "$pages"

start_site_server --open "${E2E_MODES[@]}" --pages "$pages"
url=$SERVER_URL
status_of() { curl -sS -o /dev/null -w '%{http_code}' "$@"; }
check "/ is the pages' index.html" \
  eval 'curl -sS "$url/" | grep -qF "The owner'"'"'s home page."'
check "a page in a subfolder" eval '[ "$(status_of "$url/notes/about.html")" = 200 ] &&
  curl -sSI "$url/notes/about.html" | grep -qi "^content-type: text/html"'
check "the pixel answers a GIF" eval 'curl -sS -D - -o "$WORK_DIR/pixel.gif" \
  -e "$url/notes/about.html" -A "pages-test/1.0" \
  "$url/quillant/quillant-pixel.exe" | grep -qi "^content-type: image/gif"'
check "the view is recorded" \
  eval '"$E2E_BUILD/bin/quillant-admin" export "$SITE_DIR/quillant.DBF" | grep -qF "pages-test"'
for path in /.htpasswd /.git/config /quillant/quillant.DBF /quillant/quillant.ERR; do
  check "$path is not handed out" eval 'case $(status_of "$url$path") in 403|404|400) true ;; *) false ;; esac'
done
check "/favicon.ico is still the logo" eval 'curl -sS -o "$WORK_DIR/favicon" "$url/favicon.ico" &&
  cmp -s "$WORK_DIR/favicon" "$E2E_REPO/deploy/quillogo.gif"'
stop_site_server
check "stops cleanly" true
rm -rf "$WORK_DIR"

start_site_server --open "${E2E_MODES[@]}"
check "without --pages, / leads to the front program" \
  eval '[ "$(curl -sS -o /dev/null -w "%{redirect_url}" "$SERVER_URL/")" = "$SERVER_URL/quillant/quillant.exe" ]'
check "without --pages, no page is served" eval '[ "$(status_of "$SERVER_URL/index.html")" = 404 ]'
stop_site_server
keep=$WORK_DIR/site

# refused_pages DESCRIPTION DIR: serve refuses before it serves anything.
refused_pages() {
  local log=$pages.refused.log port=$((20000 + RANDOM % 30000))
  if QUILLANT_BUILD=$E2E_BUILD QUILLANT_RUN=$keep.run "$E2E_REPO/scripts/serve" --server "$E2E_SERVER" \
       "${E2E_MODES[@]}" --no-build --port "$port" --pages "$2" "$keep" >"$log" 2>&1; then
    check "$1 is refused" false
  else
    check "$1 is refused" grep -q -- '--pages: ' "$log"
  fi
  rm -f "$log"
}
refused_pages "the site folder itself" "$keep"
refused_pages "a folder that holds the site folder" "$(dirname "$keep")"
refused_pages "a folder inside the site folder" "$(mkdir -p "$keep/www" && echo "$keep/www")"
ln -s "$keep" "$pages/site-link"
refused_pages "a folder with a link to the site folder" "$pages"
refused_pages "a folder that does not exist" "$pages/missing"

echo "# $passed passed, $failed failed"
[ "$failed" -eq 0 ]
