#!/usr/bin/env bash
# Installs what the end-to-end tests need, when missing: for a server (lighttpd, nginx with
# fcgiwrap, or apache with mod_cgid) the server, curl, openssl (for the owner's password file),
# nginx (the reverse proxy of the proxy test) and tmux (the terminal of the hang-up test); for the browser tests Chromium, node with npm (Debian packages), and playwright-core into
# tests/browser/node_modules with npm ci from the lock file. CTest runs it as the e2e fixtures'
# setup entries; it starts nothing.
#
#   tests/e2e/setup.sh WHAT...     WHAT: lighttpd, nginx, apache or browser
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../../scripts/lib/packages.sh
source "$repo/scripts/lib/packages.sh" e2e
[ $# -gt 0 ] || { echo "e2e: name what to set up: lighttpd, nginx, apache or browser" >&2; exit 2; }

# Commands may come from elsewhere than Debian, so each is looked for first.
missing=()
need() {  # need COMMAND PACKAGE...
  local command=$1; shift
  command -v "$command" >/dev/null || [ -x "/usr/sbin/$command" ] || missing+=("$@")
}
browser=0
for what in "$@"; do
  case $what in
    lighttpd|nginx|apache)
      case $what in
        lighttpd) need lighttpd lighttpd ;;
        nginx) need nginx nginx; need fcgiwrap fcgiwrap ;;
        apache) need apache2 apache2 ;;
      esac
      # nginx is the reverse proxy in front of each server, tmux the terminal of the hang-up.
      need curl curl; need python3 python3; need openssl openssl; need pgrep procps
      need nginx nginx; need tmux tmux ;;
    browser) browser=1
             [ -n "${CHROMIUM:-}" ] || need chromium chromium
             { command -v node && command -v npm; } >/dev/null || missing+=(nodejs npm) ;;
    *) echo "e2e: nothing to set up for '$what'; known: lighttpd, nginx, apache, browser" >&2; exit 2 ;;
  esac
done
# shellcheck disable=SC2046  # one package name a word
install_packages $(printf '%s\n' "${missing[@]}" | sort -u)

if [ "$browser" -eq 1 ]; then
  cd "$repo/tests/browser"
  # npm ci starts from an empty node_modules, so it runs only when the installed versions differ
  # from the lock file's (and does not pull the module from under a browser test of another build).
  if node -e '
      const fs = require("fs");
      const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8"));
      for (const [where, entry] of Object.entries(lock.packages)) {
        if (!where) continue;
        let installed;
        try { installed = JSON.parse(fs.readFileSync(where + "/package.json", "utf8")).version; } catch {}
        if (installed !== entry.version) process.exit(1);
      }' 2>/dev/null; then
    echo "e2e: playwright-core is installed as tests/browser/package-lock.json names it"
  else
    echo "e2e: installing playwright-core from tests/browser/package-lock.json (npm ci)"
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
