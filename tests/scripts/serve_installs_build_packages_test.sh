#!/usr/bin/env bash
# scripts/serve on a machine without the build's packages: it installs every one of them before
# it configures (and configures again a build folder made before they came), through apt-get
# whose input is never the terminal serve was typed into. dpkg-query, apt-get, sudo and cmake
# are stood in for by logging stand-ins; serve stops at its first cmake.
#
#   tests/scripts/serve_installs_build_packages_test.sh
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ] || { echo "skipped: lighttpd is not installed"; exit 77; }
command -v script >/dev/null || { echo "skipped: script (util-linux) is missing"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillant-serve-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/bin"
calls=$work/calls

stand_in() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
# What dpkg-query says of every package: $QUILLANT_TEST_PACKAGES. The stand-ins expand the rest.
# shellcheck disable=SC2016
stand_in dpkg-query 'echo "$QUILLANT_TEST_PACKAGES"'
stand_in apt-get "[ -t 0 ] && input=terminal || input=other; echo \"apt-get \$* (input: \$input)\" >>'$calls'"
# shellcheck disable=SC2016
stand_in sudo 'while [ "$1" = -n ]; do shift; done; exec "$@"'
stand_in cmake "echo \"cmake \$*\" >>'$calls'; exit 3"

failures=0
serve_calls() {  # serve_calls STATE CONFIGURED: serve's calls, with dpkg-query saying STATE
  local state=$1 configured=$2 build=$work/build site=$work/site
  rm -rf "$build" "$site" "$site.run" "$calls"
  mkdir -p "$build"
  [ "$configured" = no ] || touch "$build/CMakeCache.txt"
  # Typed into a terminal: script gives serve one.
  QUILLANT_TEST_PACKAGES=$state QUILLANT_BUILD=$build PATH="$work/bin:$PATH" \
    script -qec "'$repo/scripts/serve' --port 1 '$site'" /dev/null >/dev/null 2>&1 </dev/null || true
  cat "$calls" 2>/dev/null || true
}
expect() {  # expect DESCRIPTION GOT WANTED
  if [ "$2" = "$3" ]; then echo "ok: $1"; else
    printf 'FAILED: %s\n  got:    %s\n  wanted: %s\n' "$1" "${2//$'\n'/ | }" "${3//$'\n'/ | }"
    failures=$((failures + 1))
  fi
}

packages="cmake make g++ libcli11-dev libgtest-dev libfcgi-dev libmaxminddb-dev libpcre2-dev libyaml-dev"
installs="apt-get -o DPkg::Lock::Timeout=300 update -qq (input: other)
apt-get -o DPkg::Lock::Timeout=300 install -y -qq $packages (input: other)"
configure="cmake -S $repo -B $work/build -DCMAKE_BUILD_TYPE=Release"
expect "a fresh machine: every build package installed, then the build configured" \
  "$(serve_calls not-installed no)" "$installs
$configure"
expect "a build configured before the packages came is configured again" \
  "$(serve_calls not-installed yes)" "$installs
$configure"
expect "all installed and configured: straight to the build" \
  "$(serve_calls installed yes)" "cmake --build $work/build --target quillant dunmere quillant-report quillant-pixel -j $(nproc 2>/dev/null || echo 2)"
[ "$failures" -eq 0 ]
