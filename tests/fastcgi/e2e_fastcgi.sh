#!/usr/bin/env bash
# End to end through a web server and the FastCGI pools of scripts/serve-fastcgi: curl checks of
# the front program, the viewer, the logo and a refused file, each page the same bytes as the
# program answers as CGI; then the pools end on the script's own stop.
#
#   e2e_fastcgi.sh --server nginx|lighttpd BUILD
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ "${1:-}" != --server ] || [ $# -ne 3 ]; then
  echo "usage: $0 --server nginx|lighttpd BUILD" >&2
  exit 2
fi
server=$2 build=$(cd "$3" && pwd)
work=$(mktemp -d /tmp/quillant-fcgi-e2e-XXXXXX)
site=$work/site run=$work/run
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
failures=0
serve_pid=

# shellcheck disable=SC2317  # called from the trap
cleanup() {
  [ -z "$serve_pid" ] || { kill -TERM "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; }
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

QUILLANT_BUILD=$build QUILLANT_RUN=$run "$repo/scripts/serve-fastcgi" --no-build --server "$server" \
  --port "$port" --processes 2 "$site" >"$work/serve.log" 2>&1 &
serve_pid=$!
for _ in $(seq 1 100); do
  grep -q 'Press Ctrl-C' "$work/serve.log" && break
  kill -0 "$serve_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'Press Ctrl-C' "$work/serve.log" || { cat "$work/serve.log"; echo "FAIL $server did not start"; exit 1; }

url=http://127.0.0.1:$port/quillant
code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
check "main menu answered" [ "$(code "$url/quillant.exe")" = 200 ]
check "viewer's main menu as its CGI page" \
  [ "$(curl -s "$url/dunmere.exe" | mask)" = "$(cgi_page dunmere "")" ]
check "help page as its CGI page" \
  [ "$(curl -s "$url/dunmere.exe?FILEBASE=DUNMERE&MENU=HELP" | mask)" = "$(cgi_page dunmere "FILEBASE=DUNMERE&MENU=HELP")" ]
curl -s -d 'FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=fastcgi-e2e&IDENT=i&BROWSER=b' \
  "$url/quillant.exe" >/dev/null
check "a new record shows on the list" \
  grep -q 'fastcgi-e2e' <(curl -s -d 'FILEBASE=DUNMERE&MENU=LIST' "$url/dunmere.exe")
check "the visits and the record are stored" [ "$(python3 -c "
import sys; d=open(sys.argv[1],'rb').read(); print(int.from_bytes(d[4:8],'little'))" "$site/quillant.DBF")" = 2 ]
check "logo served" [ "$(code "$url/quillogo.gif")" = 200 ]
check "visitor file refused" [ "$(code "$url/quillant.DBF")" = 403 ]
pools=$(for pool in "$run"/*.pool; do cat "$pool"; echo; done | tr '\n' ' ')
check "pools of two per program" [ "$(echo "$pools" | wc -w)" = 4 ]

kill -TERM "$serve_pid"
wait "$serve_pid" 2>/dev/null || true
serve_pid=
ended=1
for pid in $pools; do
  [ -r "/proc/$pid/stat" ] && ! grep -q '^[0-9]* (.*) Z ' "/proc/$pid/stat" && ended=0
done
check "the responders end with the server" [ "$ended" = 1 ]
[ "$failures" -eq 0 ] || { echo "--- serve log"; cat "$work/serve.log"; tail -n 20 "$run/error.log" 2>/dev/null || true; }
exit "$failures"
