# shellcheck shell=bash
# Sourced by the end-to-end tests: serves a throwaway site through scripts/serve (so the
# tests run the same lighttpd set-up as a user does) on a free loopback port.
#
#   start_site_server BUILD_DIR   sets WORK_DIR, SITE_DIR, SERVER_URL, SERVER_PID
#   stop_site_server              Ctrl-C to the server's process group; fails unless it stops cleanly

E2E_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

port_is_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_site_server() {
  local build=$1 attempt port
  # Short path: the programs keep their own folder in a 127-character field.
  WORK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillant-e2e.XXXXXX")
  SITE_DIR=$WORK_DIR/site
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 30000))
    port_is_open "$port" && continue
    # Job control gives the server its own process group, as a terminal would.
    set -m
    QUILLANT_BUILD=$build QUILLANT_RUN=$WORK_DIR/run \
      "$E2E_REPO/scripts/serve" --no-build --port "$port" "$SITE_DIR" >"$WORK_DIR/serve.log" 2>&1 &
    SERVER_PID=$!
    set +m
    for _ in $(seq 1 100); do
      grep -q 'Press Ctrl-C to stop' "$WORK_DIR/serve.log" 2>/dev/null && break
      kill -0 "$SERVER_PID" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q 'Press Ctrl-C to stop' "$WORK_DIR/serve.log"; then
      SERVER_URL=http://127.0.0.1:$port
      echo "# serving $SITE_DIR at $SERVER_URL (scripts/serve pid $SERVER_PID, log $WORK_DIR/serve.log)"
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
# scripts/serve exits 0 with lighttpd gone and the port closed.
stop_site_server() {
  [ -n "${SERVER_PID:-}" ] || return 0
  local status=0 port=${SERVER_URL##*:}
  kill -INT -- "-$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || status=$?
  SERVER_PID=
  if [ "$status" -ne 0 ]; then
    echo "# scripts/serve exited with status $status on Ctrl-C" >&2
    return 1
  fi
  if port_is_open "$port" || [ -e "$WORK_DIR/run/lighttpd.pid" ]; then
    echo "# lighttpd still running after Ctrl-C" >&2
    return 1
  fi
  grep -q 'serve: stopped' "$WORK_DIR/serve.log"
}

remove_work_dir() {
  [ -n "${WORK_DIR:-}" ] && [ -d "$WORK_DIR" ] && rm -rf "$WORK_DIR"
  WORK_DIR=
}
