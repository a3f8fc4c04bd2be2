#!/usr/bin/env bash
# The owner's New, Update and Delete in headless Chromium where sites really run, and pages of
# another port or another site (forms and images) that change nothing (owner_edits_test.mjs):
#
#   tests/browser/owner_setups.sh debian-nginx BUILD_DIR
#       scripts/serve --server nginx with its fcgiwrap, and in front of the same fcgiwrap a second
#       nginx on another port that passes the CGI variables with Debian's standard
#       `include /etc/nginx/fastcgi_params` (HTTP_HOST without the port, no AUTH_TYPE)
#   tests/browser/owner_setups.sh tls [--server lighttpd|nginx|apache] [--fastcgi] BUILD_DIR
#       scripts/serve --trusted-proxy 127.0.0.2 behind a TLS-terminating nginx with a self-made
#       certificate, which connects from 127.0.0.2 and adds X-Forwarded-For and
#       X-Forwarded-Proto; the browser is on https
# Screenshots go to BUILD_DIR/artifacts/browser-owner/NAME.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../e2e/server.sh
source "$here/../e2e/server.sh"
setup=${1:-}
case $setup in
  debian-nginx) shift; parse_e2e_arguments --server nginx "$@" ;;
  tls) shift; parse_e2e_arguments "$@" ;;
  *) echo "owner_setups: debian-nginx or tls, not '$setup'" >&2; exit 2 ;;
esac
name=$setup-$E2E_SERVER${E2E_MODES:+-fastcgi}
artifacts=$E2E_BUILD/artifacts/browser-owner/$name
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

[ -d "$here/node_modules/playwright-core" ] || (cd "$here" && npm ci --no-audit --no-fund)

front_pid=
# shellcheck disable=SC2317  # called from the trap
cleanup() {
  [ -z "$front_pid" ] || { kill -TERM "$front_pid" 2>/dev/null || true; wait "$front_pid" 2>/dev/null || true; }
  stop_site_server >/dev/null 2>&1 || true
  remove_work_dir
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_front_nginx CONF_BODY: nginx in WORK_DIR/front with the server block given; sets
# front_pid. As root its workers run as www-data, who reach fcgiwrap's socket.
start_front_nginx() {
  local folder=$WORK_DIR/front user=
  mkdir -p "$folder"
  [ "$(id -u)" -ne 0 ] || user="user www-data www-data;"
  cat >"$folder/nginx.conf" <<EOF
$user
worker_processes 1;
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $folder/body;
  proxy_temp_path $folder/proxy;
  fastcgi_temp_path $folder/fastcgi;
  uwsgi_temp_path $folder/uwsgi;
  scgi_temp_path $folder/scgi;
  server {
$1
  }
}
EOF
  "$nginx_bin" -p "$folder" -c "$folder/nginx.conf" -g "daemon off;" >"$folder/nginx.out" 2>&1 &
  front_pid=$!
}

front_port=$(free_port)
if [ "$setup" = debian-nginx ]; then
  start_site_server
  socket=$WORK_DIR/run/fcgiwrap/fcgiwrap.sock
  start_front_nginx "    listen 127.0.0.1:$front_port;
    location = /quillant/quillant.exe {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME $SITE_DIR/quillant.exe;
      fastcgi_pass unix:$socket;
    }
    location = /quillant/dunmere.exe {
      auth_basic \"The Quillant: owner's pages\";
      auth_basic_user_file $WORK_DIR/passwords;
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME $SITE_DIR/dunmere.exe;
      fastcgi_pass unix:$socket;
    }"
  url=http://127.0.0.1:$front_port
else
  start_site_server "${E2E_MODES[@]}" --trusted-proxy 127.0.0.2
  tls=$WORK_DIR/tls
  mkdir -p "$tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$tls/key.pem" -out "$tls/cert.pem" >/dev/null 2>&1
  start_front_nginx "    listen 127.0.0.1:$front_port ssl;
    ssl_certificate $tls/cert.pem;
    ssl_certificate_key $tls/key.pem;
    location / {
      proxy_bind 127.0.0.2;
      proxy_set_header Host \$http_host;
      proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
      proxy_set_header X-Forwarded-Proto \$scheme;
      proxy_pass http://127.0.0.1:${SERVER_URL##*:};
    }"
  url=https://127.0.0.1:$front_port
fi
for _ in $(seq 1 50); do port_is_open "$front_port" && break; sleep 0.1; done
if ! port_is_open "$front_port"; then
  echo "# the nginx in front did not start:" >&2
  sed 's/^/#   /' "$WORK_DIR/front/error.log" "$WORK_DIR/front/nginx.out" >&2 2>/dev/null || true
  exit 1
fi
echo "# $name: the browser opens $url"

rm -rf "$artifacts" && mkdir -p "$artifacts"
status=0
(cd "$here" && QUILLANT_URL=$url QUILLANT_ARTIFACTS=$artifacts QUILLANT_SITE_DIR=$SITE_DIR \
   QUILLANT_OWNER_NAME=$OWNER_NAME QUILLANT_OWNER_PASSWORD=$OWNER_PASSWORD \
   node --test owner_edits_test.mjs) || status=$?
kill -TERM "$front_pid" 2>/dev/null || true
wait "$front_pid" 2>/dev/null || true
front_pid=
if ! stop_site_server; then
  echo "# the server did not stop cleanly" >&2
  status=1
fi
exit "$status"
