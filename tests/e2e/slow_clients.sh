#!/usr/bin/env bash
# Slow clients against one server set-up of scripts/serve (tests/e2e/slow_clients.py): while 200
# connections trickle header lines and 50 POSTs trickle their bodies, plain visits answer within
# 1 s; none of the slow POSTs stores anything, and the server still answers once they are gone.
#
#   tests/e2e/slow_clients.sh [--server lighttpd|nginx|apache] [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=server.sh
source "$here/server.sh"
parse_e2e_arguments "$@"

# shellcheck disable=SC2317  # called from the trap
cleanup() { stop_site_server >/dev/null 2>&1 || true; remove_work_dir; }
trap cleanup EXIT
start_site_server
port=${SERVER_URL##*:}
visit() { curl -sS -o /dev/null -w '%{http_code}' --max-time 5 "$SERVER_URL/quillant/quillant.exe?"; }
count() { od -An -tu4 -j4 -N4 "$(find "$SITE_DIR" -maxdepth 1 -iname 'quillant.dbf')" | tr -d ' '; }

failed=0
[ "$(visit)" = 200 ] || { echo "not ok - the first visit"; exit 1; }
before=$(count)
if python3 "$here/slow_clients.py" "$port" 15 | tee "$WORK_DIR/slow.log"; then
  echo "ok - $E2E_SERVER: plain visits answer within 1 s among slow clients"
else
  echo "not ok - $E2E_SERVER: plain visits answer within 1 s among slow clients"; failed=1
fi
visits=$(grep -oE '^# [0-9]+ visits answered' "$WORK_DIR/slow.log" | grep -oE '[0-9]+' || echo 0)
if [ "$(count)" = $((before + visits)) ]; then
  echo "ok - $E2E_SERVER: the slow POSTs stored nothing (only the $visits visits were recorded)"
else
  echo "not ok - $E2E_SERVER: $(count) records, expected $((before + visits))"; failed=1
fi
if [ "$(visit)" = 200 ]; then
  echo "ok - $E2E_SERVER: answers a visit after the slow clients have gone"
else
  echo "not ok - $E2E_SERVER: answers a visit after the slow clients have gone"; failed=1
fi
stop_site_server || failed=1
exit "$failed"
