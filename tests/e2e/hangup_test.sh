#!/usr/bin/env bash
# shellcheck disable=SC2317  # the checks run through check
# A hang-up as it happens: scripts/serve is typed into an interactive shell of a tmux terminal,
# as a user does, and once it serves, the terminal is closed (tmux kill-session, as a dropped SSH
# session closes it) or the shell's process group is sent SIGHUP. Afterwards nothing of it may be
# left: no process naming the site or runtime folder, no pid file, pool file or socket, and the
# port free for the next start.
#
#   tests/e2e/hangup_test.sh [--server lighttpd|nginx|apache] [--fastcgi] [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=server.sh
source "$here/server.sh"
parse_e2e_arguments "$@"
command -v tmux >/dev/null || { echo "ok - $E2E_NAME: # SKIP tmux is not installed"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillant-hangup.XXXXXX")
chmod 0711 "$work"
# A tmux server of this test's own, ended with the test.
terminal=(tmux -S "$work/tmux.sock")
# shellcheck disable=SC2317  # called from the trap
cleanup() {
  "${terminal[@]}" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# serve_in_terminal CASE: types scripts/serve into the shell of a new terminal, waits until it
# serves and a visit is answered; sets folder and port.
serve_in_terminal() {
  folder=$work/$1
  mkdir -m 0711 "$folder"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "${terminal[@]}" new-session -d -s "$1" -x 200 -y 50 "env -u TMUX bash --norc --noprofile -i"
  "${terminal[@]}" send-keys -t "$1" "QUILLANT_BUILD=$E2E_BUILD QUILLANT_RUN=$folder/run \
$E2E_REPO/scripts/serve --server $E2E_SERVER ${E2E_MODES[*]} --no-build --port $port $folder/site \
2>&1 | tee $folder/serve.log" Enter
  for _ in $(seq 1 150); do
    grep -q 'Press Ctrl-C to stop' "$folder/serve.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q 'Press Ctrl-C to stop' "$folder/serve.log" 2>/dev/null &&
    [ "$(curl -sS -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/quillant/quillant.exe?")" = 200 ]
}

# nothing_left: within 10 s, no process naming the folder, no pid, pool or socket file, the port closed.
nothing_left() {
  local left files
  for _ in $(seq 1 100); do
    left=$(pgrep -a -f -- "$folder/" || true)
    files=$(find "$folder/run" \( -name '*.pid' -o -name '*.pool' -o -type s \) -print)
    [ -z "$left$files" ] && ! port_is_open "$port" && return 0
    sleep 0.1
  done
  echo "# left after the hang-up:"
  printf '%s\n' "$left" "$files" | sed '/^$/d; s/^/#   /'
  ! port_is_open "$port" || echo "#   port $port still answers"
  return 1
}

e2e_check "serves when typed into a terminal" serve_in_terminal closed
"${terminal[@]}" kill-session -t closed
e2e_check "closing the terminal (tmux kill-session) leaves nothing running" nothing_left

e2e_check "serves again, in another terminal" serve_in_terminal hangup
shell=$("${terminal[@]}" display-message -p -t hangup '#{pane_pid}')
kill -HUP -- "-$shell"
e2e_check "SIGHUP to the shell's process group leaves nothing running" nothing_left
[ "$E2E_FAILED" -eq 0 ] || sed 's/^/# serve: /' "$folder/serve.log"
exit "$E2E_FAILED"
