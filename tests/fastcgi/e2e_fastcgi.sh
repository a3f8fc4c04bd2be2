#!/usr/bin/env bash
# End to end through a web server and the FastCGI pools of scripts/serve-fastcgi: curl checks of
# the front program, the viewer, the report, the logo and a refused file, each page the same
# bytes as the program answers as CGI; then the pools end on the script's own stop. Once more
# with a password file: the viewer and the report ask for it, the front program's visits do not
# but its commands run for the owner only, nothing changes from another origin, the owner's pages
# may not be framed, and (served under umask 000) the logs and sockets are private and, as root,
# nothing that answers runs as root.
#
#   e2e_fastcgi.sh --server nginx|lighttpd BUILD
# shellcheck disable=SC2016  # check runs single-quoted tests through eval
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=fastcgi_site.sh
source "$repo/tests/fastcgi/fastcgi_site.sh"
read_arguments "$@"
make_work_folder fcgi-e2e
site=$work/site run=$work/run
failures=0

# shellcheck disable=SC2317  # called from the trap
cleanup() {
  stop_serving
  rm -rf "$work"
}
trap cleanup EXIT
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}
mask() { sed -E 's#[0-9]{4}/[0-9]{2}/[0-9]{2}#YYYY/MM/DD#g; s#[0-9]{2}:[0-9]{2}:[0-9]{2}#HH:MM:SS#g'; }
# The page a program answers as CGI in a folder of its own, without its header.
cgi_page() {  # cgi_page PROGRAM QUERY
  local folder=$work/cgi
  mkdir -p "$folder" && cp "$build/bin/$1" "$folder/$1.exe"
  (cd "$folder" && env -i REQUEST_METHOD=GET QUERY_STRING="$2" REMOTE_ADDR=127.0.0.1 "$folder/$1.exe") |
    sed '1,2d' | mask
}

# The report as its CGI process answers it on the site folder itself, without its header.
# shellcheck disable=SC2317  # called from same_report
report_cgi_page() {  # report_cgi_page QUERY OUT
  (cd "$site" && env -i REQUEST_METHOD=GET QUERY_STRING="$1" REMOTE_ADDR=127.0.0.1 \
    "$site/quillant-report.exe") | sed '1,2d' >"$2"
}
# shellcheck disable=SC2317  # called from check
same_report() {  # same_report QUERY [CURL OPTION...]
  local query=$1; shift
  curl -s -o "$work/served.html" "$@" "$url/quillant-report.exe?$query" &&
    report_cgi_page "$query" "$work/cgi.html" && [ -s "$work/cgi.html" ] &&
    cmp -s "$work/served.html" "$work/cgi.html"
}

code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }

start_serving "$site" "$run"
check "main menu answered" [ "$(code "$url/quillant.exe")" = 200 ]
check "viewer's main menu as its CGI page" \
  [ "$(curl -s "$url/dunmere.exe" | mask)" = "$(cgi_page dunmere "")" ]
check "help page as its CGI page" \
  [ "$(curl -s "$url/dunmere.exe?FILEBASE=DUNMERE&MENU=HELP" | mask)" = "$(cgi_page dunmere "FILEBASE=DUNMERE&MENU=HELP")" ]
curl -s -d 'FILEBASE=DUNMERE&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=fastcgi-e2e&IDENT=i&BROWSER=b' \
  "$url/dunmere.exe" >/dev/null
check "a new record shows on the list" \
  grep -q 'fastcgi-e2e' <(curl -s -d 'FILEBASE=DUNMERE&MENU=LIST' "$url/dunmere.exe")
check "the visits and the record are stored" [ "$(python3 -c "
import sys; d=open(sys.argv[1],'rb').read(); print(int.from_bytes(d[4:8],'little'))" "$site/quillant.DBF")" = 2 ]
check "report answered" [ "$(code "$url/quillant-report.exe")" = 200 ]
check "report as its CGI page" same_report ""
check "report of the last 3 days as its CGI page" same_report "days=3"
check "logo served" [ "$(code "$url/quillogo.gif")" = 200 ]
check "visitor file refused" [ "$(code "$url/quillant.DBF")" = 403 ]
check "the visit pixel answers its GIF, never cached" pixel_answered "$url/quillant-pixel.exe" "$work/pixel.gif"
check "and stores one visit" [ "$(od -An -tu4 -j4 -N4 "$site/quillant.DBF" | tr -d ' ')" = 3 ]
pools=$(for pool in "$run"/*.pool; do cat "$pool"; echo; done | tr '\n' ' ')
pool_files=$(find "$run" -maxdepth 1 -name '*.pool' | wc -l)
check "pools of two for each program" \
  eval "[ $pool_files -ge 3 ] && [ \"\$(echo \"\$pools\" | wc -w)\" = $((2 * pool_files)) ]"

stop_serving
ended=1
for pid in $pools; do
  [ -r "/proc/$pid/stat" ] && ! grep -q '^[0-9]* (.*) Z ' "/proc/$pid/stat" && ended=0
done
check "the responders end with the server" [ "$ended" = 1 ]

make_password_file "$work/passwords"
owner_password=$OWNER_PASSWORD
start_serving "$site" "$work/run-owner" --password-file "$work/passwords"
for page in dunmere.exe quillant-report.exe; do
  check "$page asks for the owner's password" [ "$(code "$url/$page")" = 401 ]
  check "$page refuses a wrong password" [ "$(code -u "owner:wrong" "$url/$page")" = 401 ]
done
check "the front program stays open" [ "$(code "$url/quillant.exe")" = 200 ]
cp "$site/quillant.DBF" "$work/before.dbf"
owner=(-u "owner:$owner_password")
# shellcheck disable=SC2317  # called from check
refused() {  # refused STATUS-TEXT CURL-ARGUMENT...: 403 and the error page saying so
  local text=$1; shift
  [ "$(curl -s -o "$work/answer.html" -w '%{http_code}' "$@")" = 403 ] &&
    grep -qF "<CENTER>$text</CENTER>" "$work/answer.html"
}
check "an anonymous LIST through the front program is refused" \
  refused "Owner Login Required" "$url/quillant.exe?FILEBASE=QUILLANT&MENU=LIST"
check "an anonymous DELETE through it is refused" \
  refused "Owner Login Required" -d 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1' "$url/quillant.exe"
check "a DELETE with a wrong password is answered 401" \
  [ "$(code -u owner:wrong -d 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1' "$url/quillant.exe")" = 401 ]
check "a DELETE from another origin is refused" \
  refused "Cross-Site Request Refused" "${owner[@]}" -H 'Origin: http://127.0.0.1:1' \
          -d 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1' "$url/quillant.exe"
# shellcheck disable=SC2317  # called from check
post_only() {  # post_only CURL-ARGUMENT...: 405, Allow: POST and the error page saying why
  [ "$(curl -s -o "$work/answer.html" -D "$work/answer.headers" -w '%{http_code}' "$@")" = 405 ] &&
    grep -qix 'Allow: POST.' "$work/answer.headers" &&
    grep -qF "<CENTER>Change By GET Refused</CENTER>" "$work/answer.html"
}
check "the owner's DELETE by GET is refused (405, Allow: POST)" \
  post_only "${owner[@]}" "$url/quillant.exe?FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1"
check "a DELETE from a sibling site is refused" \
  refused "Cross-Site Request Refused" "${owner[@]}" -H 'Sec-Fetch-Site: same-site' \
          -d 'FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1' "$url/quillant.exe"
check "none of them changed the visitor file" cmp -s "$site/quillant.DBF" "$work/before.dbf"
check "the owner lists through the front program" \
  grep -q 'fastcgi-e2e' <(curl -s "${owner[@]}" -d 'FILEBASE=QUILLANT&MENU=LIST' "$url/quillant.exe")
check "a visit with a wrong password stores nothing" \
  eval '[ "$(code -u owner:forged "$url/quillant.exe")" = 401 ] && cmp -s "$site/quillant.DBF" "$work/before.dbf"'
# shellcheck disable=SC2317  # called from check
frames_refused() {
  curl -s -o /dev/null -D "$work/headers" "$@" && grep -qix 'X-Frame-Options: DENY.' "$work/headers" &&
    grep -qix "Content-Security-Policy: frame-ancestors 'none'." "$work/headers"
}
check "the viewer, the report and the owner's commands may not be framed" eval \
  'frames_refused "${owner[@]}" "$url/dunmere.exe" && frames_refused "${owner[@]}" "$url/quillant-report.exe" &&
   frames_refused "${owner[@]}" "$url/quillant.exe?FILEBASE=QUILLANT&MENU=LIST"'
check "the server's logs are 0640 (served under umask 000)" \
  [ "$(stat -c %a "$work/run-owner/error.log") $(stat -c %a "$work/run-owner/access.log")" = "640 640" ]
for socket in "$work/run-owner"/*.sock; do
  check "$(basename "$socket") is the serving user's alone" [ "$(stat -c %a "$socket")" = 600 ]
done
if [ "$(id -u)" -eq 0 ]; then
  pools=$(for pool in "$work/run-owner"/*.pool; do cat "$pool"; echo; done | tr '\n' ' ')
  # shellcheck disable=SC2086  # one pid a word
  check "started as root, no responder or worker runs as root" no_root_helpers "$serve_pid" $pools
fi
check "the owner's report as its CGI page" same_report "days=30" -u "owner:$owner_password"
stop_serving
[ "$failures" -eq 0 ] || { echo "--- serve log"; cat "$work/serve.log"; tail -n 20 "$run/error.log" "$work/run-owner/error.log" 2>/dev/null || true; }
exit "$failures"
