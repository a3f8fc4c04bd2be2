#!/usr/bin/env bash
# Starts or stops the wine session the Windows tests share: a prefix of their
# own in the build folder and one wineserver kept alive between the many short
# program runs, so each run starts in about 0.1 s instead of seconds.
# Usage: wine_session.sh start|stop PREFIX WINE64 WINESERVER
# Where wine is missing or cannot start, it says so and exits 0: the tests
# then skip with the same message.
set -euo pipefail
action="$1" prefix="$2" loader="$3" server="$4"
export WINEPREFIX="$prefix" WINEDEBUG=-all

if [[ ! -x "$loader" || ! -x "$server" ]]; then
  echo "wine_session: wine64 is not installed; the Windows tests skip"
  exit 0
fi

case "$action" in
  start)
    mkdir -p "$prefix"
    # Kept for 60 s after the last Windows process ends; stop ends it at once.
    # Neither it nor wine's own services keep this script's output open.
    "$server" -p60 </dev/null >/dev/null 2>&1 || true
    if ! timeout 180 "$loader" wineboot --init </dev/null >/dev/null 2>&1; then
      echo "wine_session: wine cannot start in $prefix; the Windows tests skip"
      exit 0
    fi
    echo "wine_session: wineserver running for $prefix"
    ;;
  stop)
    "$server" -k 2>/dev/null || true
    echo "wine_session: wineserver stopped for $prefix"
    ;;
  *)
    echo "usage: wine_session.sh start|stop PREFIX WINE64 WINESERVER" >&2
    exit 2
    ;;
esac
