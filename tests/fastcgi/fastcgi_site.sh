# shellcheck shell=bash disable=SC2154  # repo and work are the caller's
# Sourced by the FastCGI end-to-end scripts: reads their arguments, serves a site through
# scripts/serve-fastcgi on a free port of its own, and stops it again. The caller sets repo
# and work.
serve_pid=
# shellcheck source-path=SCRIPTDIR source=../e2e/server.sh
source "$repo/tests/e2e/server.sh"

# make_work_folder NAME: sets work to a fresh folder that a serving user (www-data, when root)
# can search.
make_work_folder() {
  work=$(mktemp -d "/tmp/quillant-$1-XXXXXX")
  chmod 0711 "$work"
}

# read_arguments "$@": sets server and build from --server nginx|lighttpd BUILD.
read_arguments() {
  if [ "${1:-}" != --server ] || [ $# -ne 3 ]; then
    echo "usage: $0 --server nginx|lighttpd BUILD" >&2
    exit 2
  fi
  server=$2 build=$(cd "$3" && pwd)
}

# start_serving SITE RUN [serve-fastcgi OPTION...]: sets port and url (.../quillant) once the
# pools and the server answer; exits the caller when they do not start.
start_serving() {
  local site_folder=$1 run_folder=$2
  shift 2
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # shellcheck disable=SC2034  # for the caller
  url=http://127.0.0.1:$port/quillant
  # Under umask 000, so that every mode the tests see is one scripts/serve-fastcgi sets itself.
  (umask 000 && QUILLANT_BUILD=$build QUILLANT_RUN=$run_folder exec "$repo/scripts/serve-fastcgi" --no-build \
    --server "$server" --port "$port" --processes 2 "$@" "$site_folder" >"$work/serve.log" 2>&1) &
  serve_pid=$!
  for _ in $(seq 1 100); do
    grep -q 'Press Ctrl-C' "$work/serve.log" && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q 'Press Ctrl-C' "$work/serve.log" || { cat "$work/serve.log"; echo "FAIL $server did not start"; exit 1; }
}

# shellcheck disable=SC2317  # called from the callers' traps
stop_serving() {
  [ -z "$serve_pid" ] || { kill -TERM "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; }
  serve_pid=
}
