#!/usr/bin/env bash
# The Debian package on this machine, as an owner uses it: built with cpack from BUILD,
# installed with apt-get, its configuration enabled in Debian's own Apache (started with
# apache2ctl beside any other Apache, from a configuration folder of its own that takes
# everything but the ports from /etc/apache2), visits recorded and read back through the
# viewer with the owner's password, the units checked with systemd-analyze, then removed (the
# data stays) and purged (nothing stays). Everything it adds goes again, also on failure.
#
#   package_test.sh BUILD     exit 0 passed, 1 failed, 77 skipped (the reason on stdout)
set -euo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD}" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root: it installs and removes a Debian package"
for command in dpkg apt-get cpack apache2ctl a2enconf htpasswd curl systemd-analyze; do
  command -v "$command" >/dev/null || skip "$command is missing"
done
[ -f "$build/CPackConfig.cmake" ] || skip "$build makes no package (configured without quillant-admin)"
[ -z "$(dpkg-query -W -f='${db:Status-Status}' quillant 2>/dev/null | grep -v not-installed)" ] ||
  skip "a quillant package is on this machine already; it stays untouched"
for path in /var/lib/quillant /etc/quillant /etc/apache2/conf-enabled/quillant.conf; do
  [ ! -e "$path" ] || skip "$path exists already; it stays untouched"
done

SITE=/var/lib/quillant/site
work=$(mktemp -d /tmp/quillant-package-test.XXXXXX)
# Debian's apache2ctl serves /etc/apache2-NAME as its own instance: pid, lock and log
# folders end in -NAME, so nothing is shared with the system's Apache or the e2e servers.
confdir=$(mktemp -d /etc/apache2-quillant-test.XXXXXX)
suffix=${confdir#/etc/apache2}
failures=0
apache_started=0
made_by_verify=()

instance() { APACHE_CONFDIR=$confdir APACHE_STARTED_BY_SYSTEMD=yes apache2ctl "$@"; }
cleanup() {
  trap - EXIT INT TERM
  if [ "$apache_started" -eq 1 ]; then
    instance stop >/dev/null 2>&1 || true
    for _ in $(seq 50); do [ -e "/run/apache2$suffix/apache2.pid" ] || break; sleep 0.1; done
  fi
  if [ "$(dpkg-query -W -f='${db:Status-Status}' quillant 2>/dev/null)" != not-installed ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq quillant \
      >/dev/null 2>&1 || true
  fi
  rm -rf "$work" "$confdir" "/run/apache2$suffix" "/var/lock/apache2$suffix" "/var/log/apache2$suffix"
  local path
  for path in "${made_by_verify[@]}"; do rm -f "$path" 2>/dev/null || rmdir "$path" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

check() {  # check DESCRIPTION COMMAND...: one result line, a failure counted
  local description=$1; shift
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}
apt() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }

echo "# building the package from $build"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >/dev/null)
deb=$(find "$work/cpack" -maxdepth 1 -name 'quillant_*_*.deb' -print -quit)
[ -n "$deb" ] || { echo "FAILED: cpack made no quillant_VERSION_ARCH.deb"; exit 1; }
if command -v lintian >/dev/null; then
  check "lintian finds no error" lintian --fail-on error "$deb"
fi

echo "# installing $(basename "$deb")"
cp "$deb" "$work/"
chmod 0755 "$work"
(cd "$work" && apt install --no-install-recommends "./$(basename "$deb")" >/dev/null)

check "the programs and the logo are in /usr/lib/quillant" \
  test -x /usr/lib/quillant/quillant.exe -a -x /usr/lib/quillant/dunmere.exe \
       -a -x /usr/lib/quillant/quillant-report.exe -a -f /usr/lib/quillant/quillogo.gif
check "the site folder is www-data's, mode 2770" \
  test "$(stat -c '%U:%G %a' "$SITE")" = "www-data:www-data 2770"
same_copies() {
  local program
  for program in /usr/lib/quillant/*; do cmp -s "$program" "$SITE/${program##*/}" || return 1; done
}
check "the site folder holds a copy of each file of /usr/lib/quillant" same_copies
check "quillant-admin runs from /usr/bin" quillant-admin --version
check "its man page is installed" test -f /usr/share/man/man1/quillant-admin.1.gz
check "the Apache configuration is a conffile" \
  grep -qx /etc/apache2/conf-available/quillant.conf /var/lib/dpkg/info/quillant.conffiles
check "nginx and lighttpd examples are installed" \
  test -f /usr/share/doc/quillant/examples/nginx.conf -a -f /usr/share/doc/quillant/examples/lighttpd.conf
units=(/lib/systemd/system/quillant-{rotate,anonymise,drain}.{service,timer})
# systemd-analyze leaves a marker of its own in /run/systemd; one that was not there goes again.
[ -e /run/systemd ] || made_by_verify+=(/run/systemd)
[ -e /run/systemd/systemd-units-load ] || made_by_verify=(/run/systemd/systemd-units-load "${made_by_verify[@]}")
check "systemd-analyze verifies the six units" systemd-analyze verify "${units[@]}"
check "only the spool's drain timer is enabled" test "$(find /etc/systemd/system -name 'quillant-*' \
  2>/dev/null)" = /etc/systemd/system/timers.target.wants/quillant-drain.timer
check "the spool is a folder of the server's user" test "$(stat -c %U:%a /var/spool/quillant)" = www-data:2770
check "cron drains where systemd does not run" grep -q "quillant-admin drain" /etc/cron.d/quillant-drain
check "Apache hands the spool to the programs" \
  grep -qx "Define QUILLANT_SPOOL /var/spool/quillant" /etc/apache2/conf-available/quillant.conf

echo "# the owner's password, the configuration enabled, Apache started"
password=$(head -c 18 /dev/urandom | base64 | tr '+/' '._')
printf %s "$password" | htpasswd -i -c -B /etc/quillant/passwords owner 2>/dev/null
chgrp www-data /etc/quillant/passwords && chmod 0640 /etc/quillant/passwords
# curl reads the password from a file, never from its command line
printf 'user = "owner:%s"\n' "$password" > "$work/owner.curl"
a2enconf -q quillant
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for name in apache2.conf envvars magic mods-available conf-available conf-enabled; do
  ln -s "/etc/apache2/$name" "$confdir/$name"
done
mkdir "$confdir/mods-enabled" "$confdir/sites-enabled" "/var/log/apache2$suffix"
cp -P /etc/apache2/mods-enabled/* "$confdir/mods-enabled/"
for module in cgid auth_basic authn_file authz_user headers reqtimeout; do
  for file in "/etc/apache2/mods-available/$module".{load,conf}; do
    [ ! -e "$file" ] || ln -sf "../mods-available/${file##*/}" "$confdir/mods-enabled/"
  done
done
printf 'Listen 127.0.0.1:%s\nServerName 127.0.0.1\n' "$port" > "$confdir/ports.conf"
instance start
apache_started=1
url=http://127.0.0.1:$port/quillant
for _ in $(seq 100); do curl -s -o /dev/null "$url/quillogo.gif" && break; sleep 0.1; done

browser="QuillantPackageTest/$$-$RANDOM"
# The unit's own command line where systemd does not run here.
systemd_or_direct_drain() {
  if [ -d /run/systemd/system ]; then
    systemctl start quillant-drain.service
  else
    runuser -u www-data -- env QUILLANT_SPOOL=/var/spool/quillant \
      quillant-admin drain "$SITE/quillant.DBF" >/dev/null
  fi
}
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
for visit in 1 2 3; do
  check "visit $visit answers 200" test "$(status -A "$browser" "$url/quillant.exe")" = 200
done
check "the viewer asks for a password" test "$(status "$url/dunmere.exe")" = 401
check "the report asks for a password" test "$(status "$url/quillant-report.exe")" = 401
check "a wrong password is refused" test "$(status -u owner:wrong "$url/dunmere.exe")" = 401
check "the visitor file is not handed out" test "$(status "$url/quillant.DBF")" = 403
read_records() {
  local record
  for record in 1 2 3; do
    curl -s -K "$work/owner.curl" --data "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=$record" \
      "$url/dunmere.exe"
  done
}
check "the viewer reads the three visits with the password" \
  test "$(read_records | grep -o "$browser" | wc -l)" -eq 3
check "the report answers with the password" \
  test "$(status -K "$work/owner.curl" "$url/quillant-report.exe")" = 200
check "the visitor file lies in the site folder, the server's" \
  test "$(stat -c %U "$SITE/quillant.DBF" 2>/dev/null)" = www-data
check "quillant-admin checks it as www-data" \
  runuser -u www-data -- quillant-admin check "$SITE/quillant.DBF"
check "quillant-admin exports the three visits" \
  test "$(runuser -u www-data -- quillant-admin export "$SITE/quillant.DBF" | grep -c "$browser")" -eq 3
# A visit that meets a held header lock waits in the package's spool; the drain adds it.
python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR); fcntl.lockf(fd, fcntl.LOCK_EX, 32, 0); time.sleep(4)' \
  "$SITE/quillant.DBF" &
holder=$!
sleep 0.5
check "a visit under a held lock answers 200" \
  test "$(status -A "QuillantSpooledVisit-$$" "$url/quillant.exe")" = 200
wait "$holder"
check "it waits in /var/spool/quillant" \
  test "$(ls /var/spool/quillant/quillant.waiting 2>/dev/null | wc -l)" -eq 1
check "the drain timer's service adds it" systemd_or_direct_drain
check "the visitor file holds it once" \
  test "$(grep -ao "QuillantSpooledVisit-$$" "$SITE/quillant.DBF" | wc -l)" -eq 1
instance stop
for _ in $(seq 50); do [ -e "/run/apache2$suffix/apache2.pid" ] || break; sleep 0.1; done
apache_started=0

echo "# installing it again, as an upgrade does"
before=$(md5sum < "$SITE/quillant.DBF")
(cd "$work" && apt install --reinstall --no-install-recommends "./$(basename "$deb")" >/dev/null)
check "the visitor file is untouched" test "$(md5sum < "$SITE/quillant.DBF")" = "$before"
check "the copies are there again" same_copies
check "the site folder keeps its owner and mode" \
  test "$(stat -c '%U:%G %a' "$SITE")" = "www-data:www-data 2770"

echo "# removing the package"
apt remove quillant >/dev/null
echo "# left after remove:"
find /var/lib/quillant /etc/quillant /etc/apache2/conf-available/quillant.conf 2>/dev/null | sed 's/^/#   /'
check "the programs, the tool and the units are gone" \
  test ! -e /usr/lib/quillant -a ! -e /usr/bin/quillant-admin -a ! -e "${units[0]}"
check "the configuration is disabled" test ! -e /etc/apache2/conf-enabled/quillant.conf
only_data() {  # the visitor file and the log of the first visit, no program or logo
  local name
  [ -f "$SITE/quillant.DBF" ] || return 1
  for name in $(ls -A "$SITE"); do
    case $name in quillant.DBF | quillant.ERR) ;; *) echo "#   left: $name"; return 1 ;; esac
  done
}
check "the site folder keeps the data and nothing else" only_data
check "the visitor file still holds the three visits" \
  test "$(grep -ao "$browser" "$SITE/quillant.DBF" | wc -l)" -eq 3

echo "# purging the package"
apt purge quillant >/dev/null
check "purge leaves no /var/lib/quillant, /etc/quillant or configuration" \
  test ! -e /var/lib/quillant -a ! -e /etc/quillant -a ! -e /etc/apache2/conf-available/quillant.conf
check "dpkg forgets the package" \
  test "$(dpkg-query -W -f='${db:Status-Status}' quillant 2>/dev/null || echo not-installed)" = not-installed
check "Apache keeps no state of the configuration" \
  test -z "$(find /var/lib/apache2 -name quillant 2>/dev/null)"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
