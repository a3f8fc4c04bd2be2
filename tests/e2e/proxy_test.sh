#!/usr/bin/env bash
# shellcheck disable=SC2317  # the checks run through check
# Behind a reverse proxy: scripts/serve --trusted-proxy 127.0.0.2 (lighttpd, nginx or Apache, or
# with --fastcgi nginx or lighttpd). On a connection from 127.0.0.2 the visit is stored with the
# last X-Forwarded-For entry when it is a whole address (a table of header values), and its
# X-Forwarded-Proto: https makes an https Origin the request's own. Behind a local nginx that
# proxies from 127.0.0.2 and adds X-Forwarded-For, a visit is stored with the client's own
# address, also when the client sent a forged header of its own; forged headers sent straight to
# the server count for nothing, and so does the proxy's header once the proxy is not the trusted
# address.
#
#   tests/e2e/proxy_test.sh [--server lighttpd|nginx|apache] [--fastcgi] [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=server.sh
source "$here/server.sh"
parse_e2e_arguments "$@"

proxy_dir=
proxy_pid=
# shellcheck disable=SC2317  # called from the trap
cleanup() {
  [ -z "$proxy_pid" ] || { kill -TERM "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; }
  stop_site_server >/dev/null 2>&1 || true
  remove_work_dir
  [ -z "$proxy_dir" ] || rm -rf "$proxy_dir"
}
trap cleanup EXIT

# The ADDRESS field of the last record.
last_address() {
  python3 - "$(find "$SITE_DIR" -maxdepth 1 -iname 'quillant.dbf')" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
count, header, width = struct.unpack("<IHH", data[4:12])
at, offset = 32, 1
while data[at] != 0x0D:
    name, size = data[at:at + 11].split(b"\0")[0].decode(), data[at + 16]
    if name == "ADDRESS":
        break
    offset += size
    at += 32
record = data[header + (count - 1) * width:header + count * width]
print(record[offset:offset + size].decode("latin-1").strip())
PY
}
visit() {  # visit URL [CURL OPTION...]: one visit, answered 200
  local url=$1; shift
  [ "$(curl -sS -o /dev/null -w '%{http_code}' "$@" "$url/quillant/quillant.exe?")" = 200 ]
}
stored_as() {  # stored_as ADDRESS URL [CURL OPTION...]
  local address=$1; shift
  visit "$@" && [ "$(last_address)" = "$address" ]
}

# start_proxy BACKEND_PORT: nginx on a port of its own, passing everything to the backend from
# 127.0.0.2 with the client's address appended to X-Forwarded-For; sets PROXY_URL.
start_proxy() {
  local port
  proxy_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillant-proxy.XXXXXX")
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$proxy_dir/nginx.conf" <<EOF
worker_processes 1;
pid $proxy_dir/nginx.pid;
error_log $proxy_dir/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $proxy_dir/body;
  proxy_temp_path $proxy_dir/proxy;
  fastcgi_temp_path $proxy_dir/fastcgi;
  uwsgi_temp_path $proxy_dir/uwsgi;
  scgi_temp_path $proxy_dir/scgi;
  server {
    listen 127.0.0.1:$port;
    location / {
      proxy_bind 127.0.0.2;
      proxy_set_header Host \$http_host;
      proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
      proxy_pass http://127.0.0.1:$1;
    }
  }
}
EOF
  "$(command -v nginx || echo /usr/sbin/nginx)" -p "$proxy_dir" -c "$proxy_dir/nginx.conf" \
    -g "daemon off;" >/dev/null 2>&1 &
  proxy_pid=$!
  for _ in $(seq 1 50); do port_is_open "$port" && break; sleep 0.1; done
  PROXY_URL=http://127.0.0.1:$port
  port_is_open "$port"
}

start_site_server --open "${E2E_MODES[@]}" --trusted-proxy 127.0.0.2
e2e_check "serve says it trusts the proxy" grep -q 'proxy at 127.0.0.2' "$WORK_DIR/serve.log"

# What the trusted proxy sends, straight from its address, and the address stored for it.
forwarded_cases=(
  "198.51.100.7|198.51.100.7"
  "203.0.113.66, 198.51.100.7|198.51.100.7"
  "8.8.8.8, 127.0.0.2|127.0.0.2"
  "203.0.113.66 ,  198.51.100.7 |198.51.100.7"
  "2001:db8::7|2001:db8::7"
  "::ffff:198.51.100.7|::ffff:198.51.100.7"
  "1.2.3.4:80|127.0.0.2"
  "[2001:db8::7]|127.0.0.2"
  "[2001:db8::7]:443|127.0.0.2"
  "fe80::1%eth0|127.0.0.2"
  "01.2.3.4|127.0.0.2"
  "1.2.3.256|127.0.0.2"
  "localhost|127.0.0.2"
  "unknown|127.0.0.2"
  "198.51.100.7,|127.0.0.2"
)
for case in "${forwarded_cases[@]}"; do
  header=${case%|*} expected=${case##*|}
  e2e_check "from the proxy, X-Forwarded-For '$header' is stored as $expected" \
    stored_as "$expected" "$SERVER_URL" --interface 127.0.0.2 -H "X-Forwarded-For: $header"
done
e2e_check "from the proxy, two X-Forwarded-For lines are one list: the last entry is stored" \
  stored_as 198.51.100.7 "$SERVER_URL" --interface 127.0.0.2 \
  -H 'X-Forwarded-For: 203.0.113.66' -H 'X-Forwarded-For: 198.51.100.7'
e2e_check "from the proxy without X-Forwarded-For the proxy is stored" \
  stored_as 127.0.0.2 "$SERVER_URL" --interface 127.0.0.2
e2e_check "from another address the header is not read" \
  stored_as 127.0.0.11 "$SERVER_URL" --interface 127.0.0.11 -H 'X-Forwarded-For: 198.51.100.7'

# An https Origin is the request's own only where the trusted proxy says the browser used TLS:
# a delete of record 1 with no Sec-Fetch-Site (as a script sends it) runs, or is refused and the
# file is left byte for byte.
delete_record_1() {  # delete_record_1 FROM PROTO: the status of the viewer's answer
  curl -sS -o "$WORK_DIR/delete.html" -w '%{http_code}' --interface "$1" -H "X-Forwarded-Proto: $2" \
    -H "Origin: https://127.0.0.1:${SERVER_URL##*:}" --data 'FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1' \
    "$SERVER_URL/quillant/dunmere.exe?"
}
visitor_file() { find "$SITE_DIR" -maxdepth 1 -iname 'quillant.dbf'; }
refused_unchanged() {  # refused_unchanged FROM PROTO
  cp "$(visitor_file)" "$WORK_DIR/before.dbf"
  [ "$(delete_record_1 "$1" "$2")" = 403 ] && cmp -s "$(visitor_file)" "$WORK_DIR/before.dbf"
}
deleted() {  # deleted FROM PROTO
  [ "$(delete_record_1 "$1" "$2")" = 200 ] && grep -q 'Page Record Marked Deleted' "$WORK_DIR/delete.html"
}
e2e_check "X-Forwarded-Proto: https sent by anyone but the proxy is not believed" \
  refused_unchanged 127.0.0.11 https
e2e_check "X-Forwarded-Proto: http from the proxy leaves an https Origin foreign" \
  refused_unchanged 127.0.0.2 http
e2e_check "X-Forwarded-Proto: https from the proxy makes the https Origin the request's own" \
  deleted 127.0.0.2 HTTPS
start_proxy "${SERVER_URL##*:}"
e2e_check "a visit through the proxy is stored with the client's address" \
  stored_as 127.0.0.9 "$PROXY_URL" --interface 127.0.0.9
e2e_check "a header the client forged through the proxy gives way to the address the proxy saw" \
  stored_as 127.0.0.10 "$PROXY_URL" --interface 127.0.0.10 -H 'X-Forwarded-For: 203.0.113.66'
pixel_stored_as() {  # pixel_stored_as ADDRESS URL [CURL OPTION...]
  local address=$1 url=$2; shift 2
  pixel_answered "$url/quillant/quillant-pixel.exe" "$WORK_DIR/pixel.gif" "$@" && [ "$(last_address)" = "$address" ]
}
e2e_check "a visit pixel through the proxy is stored with the client's address" \
  pixel_stored_as 127.0.0.12 "$PROXY_URL" --interface 127.0.0.12
e2e_check "a header forged straight to the server is ignored" \
  stored_as 127.0.0.11 "$SERVER_URL" --interface 127.0.0.11 -H 'X-Forwarded-For: 203.0.113.66'
e2e_check "$E2E_NAME stops cleanly" stop_site_server
# lighttpd writes its access log out in batches; all of it once stopped.
e2e_check "the server's access log names the proxy and the client it forwarded" \
  grep -q '^127\.0\.0\.2 .*"127\.0\.0\.9"$' "$WORK_DIR/run/access.log"
remove_work_dir

# Another trusted address: the proxy's header counts for nothing.
start_site_server --open "${E2E_MODES[@]}" --trusted-proxy 127.0.0.3
kill -TERM "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=
rm -rf "$proxy_dir"
start_proxy "${SERVER_URL##*:}"
e2e_check "a proxy that is not the trusted one is stored as itself" \
  stored_as 127.0.0.2 "$PROXY_URL" --interface 127.0.0.9
e2e_check "$E2E_NAME stops cleanly" stop_site_server
exit "$E2E_FAILED"
