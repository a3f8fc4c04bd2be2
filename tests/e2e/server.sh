# shellcheck shell=bash
# Sourced by the end-to-end tests: serves a throwaway site through one of the web servers the
# tests know (lighttpd, nginx with fcgiwrap, Apache with mod_cgid) on a free loopback port. Each
# is started through scripts/serve --server NAME, so the tests run the same set-up as a user does,
# with a password file of their own for the owner's pages.
#
#   parse_e2e_arguments [--server NAME] [BUILD_DIR]
#                                 sets E2E_SERVER (default lighttpd) and E2E_BUILD (default
#                                 REPO/build, where the programs must be built already);
#                                 E2E_SERVER_NAMED is 1 when --server was given; E2E_REPORT is 1
#                                 when the report program is built too, E2E_PIXEL when the visit
#                                 pixel is; --fastcgi sets
#                                 E2E_MODES to (--fastcgi) for scripts/serve, and E2E_NAME names
#                                 the set-up in test lines
#   start_site_server [--open] [SERVE OPTION...]
#                                 sets WORK_DIR, SITE_DIR, SERVER_URL, SERVER_PID and, unless
#                                 --open (no password file), OWNER_NAME and OWNER_PASSWORD; the
#                                 options (--fastcgi, --trusted-proxy ...) go to scripts/serve
#   stop_site_server              Ctrl-C to the server's process group; fails unless it stops cleanly

E2E_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
E2E_SERVERS=(lighttpd nginx apache)

# shellcheck disable=SC2034  # the settings are read by the scripts that source this
parse_e2e_arguments() {
  E2E_SERVER=lighttpd E2E_SERVER_NAMED=0 E2E_MODES=()
  E2E_BUILD=$E2E_REPO/build
  while [ $# -gt 0 ]; do
    case $1 in
      --server) [ $# -ge 2 ] || { echo "e2e: --server needs a name" >&2; return 1; }
                E2E_SERVER=$2 E2E_SERVER_NAMED=1; shift 2 ;;
      --server=*) E2E_SERVER=${1#--server=} E2E_SERVER_NAMED=1; shift ;;
      --fastcgi) E2E_MODES=(--fastcgi); shift ;;
      -*) echo "e2e: unknown option $1" >&2; return 1 ;;
      *) E2E_BUILD=$1; shift ;;
    esac
  done
  if [[ " ${E2E_SERVERS[*]} " != *" $E2E_SERVER "* ]]; then
    echo "e2e: no way to start the server '$E2E_SERVER'; known: ${E2E_SERVERS[*]}" >&2
    return 1
  fi
  local program
  for program in quillant dunmere; do
    [ -x "$E2E_BUILD/bin/$program" ] || { echo "e2e: $E2E_BUILD/bin/$program is not built" >&2; return 1; }
  done
  E2E_BUILD=$(cd "$E2E_BUILD" && pwd)
  E2E_NAME=$E2E_SERVER${E2E_MODES:+ (FastCGI)}
  E2E_REPORT=0 E2E_PIXEL=0
  [ ! -x "$E2E_BUILD/bin/quillant-report" ] || E2E_REPORT=1
  [ ! -x "$E2E_BUILD/bin/quillant-pixel" ] || E2E_PIXEL=1
}

# The owner's password file, made as docs/SERVERS.md tells the owner to: a fresh password each run.
make_password_file() {
  OWNER_NAME=owner
  OWNER_PASSWORD=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
  printf '%s:%s\n' "$OWNER_NAME" "$(openssl passwd -6 -stdin <<<"$OWNER_PASSWORD")" >"$1"
  chmod 0640 "$1"
  # Apache started as root reads it as www-data.
  if [ "$(id -u)" -eq 0 ] && getent group www-data >/dev/null; then chgrp www-data "$1"; fi
}

port_is_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_site_server() {
  local attempt port access=()
  # Short path: the programs keep their own folder in a 127-character field.
  WORK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillant-e2e.XXXXXX")
  # Searchable, so that a server's own user (Apache started as root: www-data) reaches the site.
  chmod 0711 "$WORK_DIR"
  SITE_DIR=$WORK_DIR/site
  OWNER_NAME='' OWNER_PASSWORD=''
  if [ "${1:-}" = --open ]; then
    shift
  else
    make_password_file "$WORK_DIR/passwords"
    access=(--password-file "$WORK_DIR/passwords")
  fi
  for attempt in 1 2 3 4 5; do
    # Entries running in parallel each pick their own; a port taken meanwhile means a retry.
    port=$((20000 + RANDOM % 30000))
    port_is_open "$port" && continue
    # Job control gives the server its own process group, as a terminal would.
    set -m
    # Under umask 000, so that every mode the tests see is one scripts/serve sets itself.
    (umask 000 && QUILLANT_BUILD=$E2E_BUILD QUILLANT_RUN=$WORK_DIR/run exec \
      "$E2E_REPO/scripts/serve" --server "$E2E_SERVER" --no-build --port "$port" "${access[@]}" \
      "$@" "$SITE_DIR" >"$WORK_DIR/serve.log" 2>&1) &
    SERVER_PID=$!
    set +m
    for _ in $(seq 1 100); do
      grep -q 'Press Ctrl-C to stop' "$WORK_DIR/serve.log" 2>/dev/null && break
      kill -0 "$SERVER_PID" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q 'Press Ctrl-C to stop' "$WORK_DIR/serve.log"; then
      SERVER_URL=http://127.0.0.1:$port
      echo "# $E2E_SERVER serving $SITE_DIR at $SERVER_URL (pid $SERVER_PID, log $WORK_DIR/serve.log)"
      return 0
    fi
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    echo "# attempt $attempt to serve on port $port failed:" >&2
    sed 's/^/#   /' "$WORK_DIR/serve.log" >&2
  done
  return 1
}

# Sends SIGINT to the server's process group, like Ctrl-C in its terminal, and checks that
# the server's starter exits 0 with the server gone and the port closed.
stop_site_server() {
  [ -n "${SERVER_PID:-}" ] || return 0
  local status=0 port=${SERVER_URL##*:}
  kill -INT -- "-$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || status=$?
  SERVER_PID=
  if [ "$status" -ne 0 ]; then
    echo "# the server's starter exited with status $status on Ctrl-C" >&2
    return 1
  fi
  if port_is_open "$port" || compgen -G "$WORK_DIR/run/*.pid" >/dev/null ||
     compgen -G "$WORK_DIR/run/*.pool" >/dev/null || [ -n "$(find "$WORK_DIR/run" -type s)" ]; then
    echo "# $E2E_SERVER still running after Ctrl-C" >&2
    return 1
  fi
  # Helpers such as fcgiwrap's preforked children name the runtime folder on their command line,
  # FastCGI responders the site folder.
  local left
  for _ in $(seq 1 20); do
    left=$(pgrep -a -f -- "$WORK_DIR/(run|site)/" || true)
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "# still running after Ctrl-C:" >&2
    while read -r line; do echo "#   $line"; done <<<"$left" >&2
    return 1
  fi
  grep -q 'serve\(-fastcgi\)\?: stopped' "$WORK_DIR/serve.log"
}

# private_socket SOCKET: mode 0600 (0700 from Apache's mod_cgid) or 0660: nothing for others.
private_socket() {
  local mode; mode=$(stat -c %a "$1")
  [ $((8#$mode & 8#007)) -eq 0 ] && [[ $((8#$mode & 8#070)) -eq 0 || $((8#$mode & 8#070)) -eq $((8#060)) ]]
}

# no_root_helpers TOP [PID...]: true unless a process below TOP (or one of the PIDs) runs as
# root, but for the masters that start their workers (nginx's, Apache's); prints those that do.
no_root_helpers() {
  local top=$1; shift
  ps -e -o pid=,ppid=,euid=,args= | awk -v top="$top" -v extra=" $* " '
    { pid[NR] = $1; parent[NR] = $2; uid[NR] = $3; $1 = $2 = $3 = ""; args[NR] = $0 }
    END {
      depth[top] = 0
      for (grown = 1; grown;) {
        grown = 0
        for (i = 1; i <= NR; i++) if (!(pid[i] in depth) && (parent[i] in depth)) { depth[pid[i]] = depth[parent[i]] + 1; grown = 1 }
      }
      for (i = 1; i <= NR; i++) {
        if (uid[i] != 0 || pid[i] == top) continue
        if (!(pid[i] in depth) && index(extra, " " pid[i] " ") == 0) continue
        if (depth[pid[i]] == 1 && args[i] ~ /nginx: master|apache2/) continue
        print "# runs as root:" args[i]; found = 1
      }
      exit found
    }'
}

# e2e_check DESCRIPTION COMMAND...: one test line; E2E_FAILED becomes 1 when it fails.
# shellcheck disable=SC2034  # read by the scripts that source this
E2E_FAILED=0
# shellcheck disable=SC2034  # E2E_FAILED is read by the scripts that source this
e2e_check() {
  local description=$1; shift
  if "$@"; then echo "ok - $E2E_NAME: $description"; else echo "not ok - $E2E_NAME: $description"; E2E_FAILED=1; fi
}

# pixel_answered URL FILE [CURL OPTION...]: the visit pixel at URL answers 200 with the 1x1
# transparent GIF, byte for byte, as image/gif that is never cached; FILE.headers keeps its header.
pixel_answered() {
  local url=$1 file=$2; shift 2
  [ "$(curl -sS -o "$file" -D "$file.headers" -w '%{http_code}' "$@" "$url")" = 200 ] &&
    grep -qix 'Content-type: image/gif.' "$file.headers" && grep -qix 'Cache-Control: no-store.' "$file.headers" &&
    cmp -s "$file" <(printf 'GIF89a\1\0\1\0\200\0\0\0\0\0\377\377\377!\371\4\1\0\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;')
}

remove_work_dir() {
  [ -n "${WORK_DIR:-}" ] && [ -d "$WORK_DIR" ] && rm -rf "$WORK_DIR"
  WORK_DIR=
}
