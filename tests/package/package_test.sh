#!/usr/bin/env bash
# The Debian package on this machine, as an owner uses it: built with cpack from BUILD,
# installed with apt-get over the first layout's site folder (copies of the programs beside the
# data), its configuration enabled in Debian's own Apache (started with apache2ctl beside any
# other Apache, from a configuration folder of its own that takes everything but the ports from
# /etc/apache2), visits recorded and read back through the viewer with the owner's password;
# then each shipped example served as it is (lighttpd, nginx with fcgiwrap), the error logs
# rotated by the logrotate rule, the units checked with systemd-analyze, the package installed
# again, scripts/serve started as root, the package removed (the data stays) and purged
# (nothing stays). Before each step www-data plants links to root's files in the folders it
# writes; those files stay as they were. Everything it adds goes again, also on failure.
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
for path in /var/lib/quillant /var/spool/quillant /etc/quillant /etc/apache2/conf-enabled/quillant.conf; do
  [ ! -e "$path" ] || skip "$path exists already; it stays untouched"
done

DATA=/var/lib/quillant
OLD_SITE=$DATA/site
work=$(mktemp -d /tmp/quillant-package-test.XXXXXX)
# Debian's apache2ctl serves /etc/apache2-NAME as its own instance: pid, lock and log
# folders end in -NAME, so nothing is shared with the system's Apache or the e2e servers.
confdir=$(mktemp -d /etc/apache2-quillant-test.XXXXXX)
suffix=${confdir#/etc/apache2}
failures=0
apache_started=0
made_by_verify=()
helper_pids=()
made_socket=

instance() { APACHE_CONFDIR=$confdir APACHE_STARTED_BY_SYSTEMD=yes apache2ctl "$@"; }
cleanup() {
  trap - EXIT INT TERM
  local pid
  for pid in "${helper_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${helper_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$made_socket" ] || rm -f "$made_socket"
  if [ "$apache_started" -eq 1 ]; then
    instance stop >/dev/null 2>&1 || true
    for _ in $(seq 50); do [ -e "/run/apache2$suffix/apache2.pid" ] || break; sleep 0.1; done
  fi
  if [ "$(dpkg-query -W -f='${db:Status-Status}' quillant 2>/dev/null)" != not-installed ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq quillant \
      </dev/null >/dev/null 2>&1 || true
  fi
  rm -rf "$work" "$confdir" "/run/apache2$suffix" "/var/lock/apache2$suffix" "/var/log/apache2$suffix"
  # Only the test's first layout is left when the install itself failed.
  [ "$(dpkg-query -W -f='${db:Status-Status}' quillant 2>/dev/null)" = installed ] || rm -rf "$DATA"
  local path
  for path in "${made_by_verify[@]}"; do rm -f "$path" 2>/dev/null || rmdir "$path" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM

check() {  # check DESCRIPTION COMMAND...: one result line, a failure counted
  local description=$1; shift
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}
# Never the terminal as input: apt-get sets one up for dpkg, which stops a background group.
apt() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@" </dev/null; }

echo "# building the package from $build"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >/dev/null)
deb=$(find "$work/cpack" -maxdepth 1 -name 'quillant_*_*.deb' -print -quit)
[ -n "$deb" ] || { echo "FAILED: cpack made no quillant_VERSION_ARCH.deb"; exit 1; }
if command -v lintian >/dev/null; then
  check "lintian finds no error" lintian --fail-on error "$deb"
fi

chmod 0755 "$work"
# Root's files, which links of www-data's name: each keeps its bytes, mode, owner and group.
targets=$work/root-only
mkdir -m 0700 "$targets" "$targets/folder"
for name in secret shadow program; do
  printf 'root only: %s\n' "$name" >"$targets/$name"
  chmod 0600 "$targets/$name"
done
printf 'root only\n' >"$targets/folder/quillant.exe"
target_state() {
  local path
  for path in "$targets"/* "$targets"/folder/*; do
    echo "$path $(stat -c '%a %U:%G %s' "$path") $(md5sum <"$path" 2>/dev/null)"
  done
}
targets_before=$(target_state)
targets_untouched() { [ "$(target_state)" = "$targets_before" ]; }
planted=()
# plant FOLDER NAME...: www-data's links there, to the root-only files in turn
plant() {
  local folder=$1 name choices=("$targets/secret" "$targets/shadow" "$targets/program" "$targets/folder")
  shift
  local i=0
  for name in "$@"; do
    rm -f "$folder/$name"
    runuser -u www-data -- ln -s "${choices[$((i % 4))]}" "$folder/$name"
    planted+=("$name")
    i=$((i + 1))
  done
}
only_planted_links() {  # FOLDER NAME...: the entries of FOLDER other than these are links we planted
  local folder=$1 name path
  shift
  for path in "$folder"/* "$folder"/.[!.]*; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    name=${path##*/}
    case " $* " in *" $name "*) continue ;; esac
    [ -L "$path" ] || { echo "#   left: $name"; return 1; }
  done
}
PROGRAM_NAMES=(quillant.exe dunmere.exe quillant-pixel.exe quillant-report.exe quillogo.gif)

echo "# the first layout: copies of the programs in $OLD_SITE beside a visitor file"
install -d -m 0755 "$DATA"
install -d -o www-data -g www-data -m 2770 "$OLD_SITE"
mkdir "$work/old"
(cd "$work/old" && dpkg-deb -x "$deb" .)
for name in "${PROGRAM_NAMES[@]}"; do
  install -o root -g root -m 0755 "$work/old/usr/lib/quillant/$name" "$OLD_SITE/$name"
done
printf '%s\n' "${PROGRAM_NAMES[@]}" >"$DATA/site-copies"
old_browser="QuillantOldLayout/$$"
(cd "$OLD_SITE" && runuser -u www-data -- env -i REQUEST_METHOD=GET QUERY_STRING= REMOTE_ADDR=192.0.2.1 \
   HTTP_USER_AGENT="$old_browser" "$OLD_SITE/quillant.exe" >/dev/null)
runuser -u www-data -- cp "$OLD_SITE/quillant.DBF" "$OLD_SITE/quillant-20240101-000000.DBF"
old_data=$(cd "$OLD_SITE" && md5sum quillant.DBF quillant.ERR quillant-20240101-000000.DBF)
# Where the old postinst staged its copies, and beside them.
plant "$OLD_SITE" .quillant.exe.new .quillogo.gif.new .dunmere.exe.new planted-old

echo "# installing $(basename "$deb")"
cp "$deb" "$work/"
(cd "$work" && apt install --no-install-recommends "./$(basename "$deb")" >/dev/null)
check "the upgrade moved the visitor file, its archive and the log up, byte for byte" \
  test "$(cd "$DATA" && md5sum quillant.DBF quillant.ERR quillant-20240101-000000.DBF 2>/dev/null)" = "$old_data"
check "the old site folder, its copies and their list are gone" \
  test ! -e "$OLD_SITE" -a ! -e "$DATA/site-copies"
check "a link planted in the old site folder moved up as a link" test -L "$DATA/planted-old"
check "root's files are untouched by the upgrade" targets_untouched

check "the programs and the logo are in /usr/lib/quillant" \
  test -x /usr/lib/quillant/quillant.exe -a -x /usr/lib/quillant/dunmere.exe \
       -a -x /usr/lib/quillant/quillant-report.exe -a -f /usr/lib/quillant/quillogo.gif
check "the data folder is www-data's, mode 2770" \
  test "$(stat -c '%U:%G %a' "$DATA")" = "www-data:www-data 2770"
dpkg_owns_programs() {
  local file
  for file in /usr/lib/quillant/*; do dpkg -S "$file" >/dev/null || return 1; done
}
check "dpkg owns every file of /usr/lib/quillant" dpkg_owns_programs
no_programs_in_data() {
  local name
  for name in "${PROGRAM_NAMES[@]}"; do [ ! -e "$DATA/$name" ] || return 1; done
}
check "no copy of a program is in the data folder" no_programs_in_data
check "quillant-admin runs from /usr/bin" quillant-admin --version
check "its man page and quillant(8) are installed" \
  test -f /usr/share/man/man1/quillant-admin.1.gz -a -f /usr/share/man/man8/quillant.8.gz
names_settings() {
  local setting
  for setting in QUILLANT_DATA QUILLANT_SPOOL QUILLANT_OPEN_COMMANDS QUILLANT_GEOIP QUILLANT_REPORT_EXCLUDE \
                 QUILLANT_REPORT_FOLDERS; do
    zgrep -q "^\.B $setting\$" /usr/share/man/man8/quillant.8.gz || return 1
  done
}
check "quillant(8) names each setting" names_settings
check "the logrotate rule and the cron file are conffiles" \
  eval 'grep -qx /etc/logrotate.d/quillant /var/lib/dpkg/info/quillant.conffiles &&
        grep -qx /etc/cron.d/quillant /var/lib/dpkg/info/quillant.conffiles'
cron_lines_guarded() {  # every job line, once enabled, does nothing where systemd runs
  local line count=0
  while IFS= read -r line; do
    count=$((count + 1))
    [[ $line == *'www-data	test -d /run/systemd/system || '* ]] || return 1
  done < <(grep -E '^#?[0-9*]' /etc/cron.d/quillant | sed 's/^#//')
  [ "$count" -eq 3 ] && [ "$(grep -E '^[0-9*]' /etc/cron.d/quillant)" = "$(grep -F 'quillant-admin drain' /etc/cron.d/quillant)" ]
}
check "the cron file's drain runs, its two other jobs are off, all skip where systemd runs" \
  cron_lines_guarded
check "the Apache configuration is a conffile" \
  grep -qx /etc/apache2/conf-available/quillant.conf /var/lib/dpkg/info/quillant.conffiles
EXAMPLES=/usr/share/doc/quillant/examples
check "the lighttpd, nginx and Apache examples are installed" \
  test -f $EXAMPLES/lighttpd-quillant.conf -a -f $EXAMPLES/nginx-quillant.conf -a -f $EXAMPLES/apache-quillant.conf
check "the Apache example is the configuration's text" \
  cmp -s $EXAMPLES/apache-quillant.conf /etc/apache2/conf-available/quillant.conf
units=(/lib/systemd/system/quillant-{rotate,anonymise,drain}.{service,timer})
# systemd-analyze leaves a marker of its own in /run/systemd; one that was not there goes again.
[ -e /run/systemd ] || made_by_verify+=(/run/systemd)
[ -e /run/systemd/systemd-units-load ] || made_by_verify=(/run/systemd/systemd-units-load "${made_by_verify[@]}")
check "systemd-analyze verifies the six units" systemd-analyze verify "${units[@]}"
check "only the spool's drain timer is enabled" test "$(find /etc/systemd/system -name 'quillant-*' \
  2>/dev/null)" = /etc/systemd/system/timers.target.wants/quillant-drain.timer
check "the spool is a folder of the server's user" test "$(stat -c %U:%a /var/spool/quillant)" = www-data:2770
check "Apache hands the spool to the programs" \
  grep -qxE " *Define QUILLANT_SPOOL /var/spool/quillant" /etc/apache2/conf-available/quillant.conf
check "the lighttpd and nginx examples hand it to them too" \
  eval 'grep -qF "\"QUILLANT_SPOOL\" => \"/var/spool/quillant\"" $EXAMPLES/lighttpd-quillant.conf &&
        grep -qF "fastcgi_param QUILLANT_SPOOL /var/spool/quillant;" $EXAMPLES/nginx-quillant.conf'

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

# The unit's own command line where systemd does not run here.
systemd_or_direct_drain() {
  if [ -d /run/systemd/system ]; then
    systemctl start quillant-drain.service
  else
    runuser -u www-data -- env QUILLANT_SPOOL=/var/spool/quillant \
      quillant-admin drain "$DATA/quillant.DBF" >/dev/null
  fi
}
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
visitors() { runuser -u www-data -- quillant-admin export "$DATA/quillant.DBF"; }
programs_state=$(ls -l --time-style=+ /usr/lib/quillant)
# viewer_reads URL RECORD TEXT: the viewer's page of the record holds TEXT. A miss says what the
# page was (it has failed now and then under a loaded machine, cause not yet known) and is asked
# again twice, so that a lost answer of the server does not pass for a fault of the program.
viewer_reads() {
  local url=$1 record=$2 text=$3 attempt page
  for attempt in 1 2 3; do
    page=$(curl -s -K "$work/owner.curl" -w '\nstatus %{http_code}' \
                --data "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=$record" "$url/dunmere.exe")
    grep -qF "$text" <<<"$page" && return 0
    echo "# the viewer's page of record $record, attempt $attempt, lacks $text:" >&2
    head -c 600 <<<"$page" | sed 's/^/#   /' >&2
    tail -n 1 <<<"$page" | sed 's/^/#   /' >&2
    sleep 0.5
  done
  return 1
}
# exercise NAME URL: three visits, the owner's pages behind the password, the refusals, the
# visits in the data folder and nothing new beside the programs, through one server.
exercise() {
  local name=$1 url=$2 browser="QuillantPackageTest/$1/$$-$RANDOM" visit last
  for _ in $(seq 100); do curl -s -o /dev/null "$url/quillogo.gif" && break; sleep 0.1; done
  for visit in 1 2 3; do
    check "$name: visit $visit answers 200" test "$(status -A "$browser" "$url/quillant.exe")" = 200
  done
  check "$name: the pixel answers 200" test "$(status -A "$browser" "$url/quillant-pixel.exe")" = 200
  check "$name: the logo is served" \
    eval 'curl -s "$url/quillogo.gif" | cmp -s - /usr/lib/quillant/quillogo.gif'
  check "$name: the viewer asks for a password" test "$(status "$url/dunmere.exe")" = 401
  check "$name: the report asks for a password" test "$(status "$url/quillant-report.exe")" = 401
  check "$name: a wrong password is refused" test "$(status -u owner:wrong "$url/dunmere.exe")" = 401
  check "$name: nothing else of /usr/lib/quillant is handed out" \
    eval '[[ $(status "$url/quillant.DBF") == 40[34] && $(status "$url/") == 40[34] ]]'
  check "$name: the four visits are in $DATA/quillant.DBF" \
    test "$(visitors | grep -c "$browser")" -eq 4
  last=$(($(visitors | wc -l) - 1))
  check "$name: the viewer reads the last of them with the password" viewer_reads "$url" "$last" "$browser"
  check "$name: the report counts what quillant-admin counts, with the password" \
    eval '[ "$(curl -s -K "$work/owner.curl" "$url/quillant-report.exe?format=json" | grep -o "\"total\":[0-9]*")" = \
            "$(runuser -u www-data -- quillant-admin report --json "$DATA" | grep -o "\"total\":[0-9]*")" ]'
  check "$name: nothing new beside the programs" \
    test "$(ls -l --time-style=+ /usr/lib/quillant)" = "$programs_state"
  check "$name: root's files are untouched" targets_untouched
}
# Everything the data folder's user may leave there for root to trip over.
data_links=("${PROGRAM_NAMES[@]}" .quillant.exe.new .quillogo.gif.new site site-copies)
plant "$DATA" "${data_links[@]}"
exercise Apache "$url"
check "the visitor file lies in the data folder, the server's" \
  test "$(stat -c %U "$DATA/quillant.DBF" 2>/dev/null)" = www-data
check "quillant-admin checks it as www-data" \
  runuser -u www-data -- quillant-admin check "$DATA/quillant.DBF"
# A visit that meets a held header lock waits in the package's spool; the drain adds it.
python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR); fcntl.lockf(fd, fcntl.LOCK_EX, 32, 0); time.sleep(4)' \
  "$DATA/quillant.DBF" &
holder=$!
sleep 0.5
check "a visit under a held lock answers 200" \
  test "$(status -A "QuillantSpooledVisit-$$" "$url/quillant.exe")" = 200
wait "$holder"
check "it waits in /var/spool/quillant" \
  test "$(ls /var/spool/quillant/quillant.waiting 2>/dev/null | wc -l)" -eq 1
check "the drain timer's service adds it" systemd_or_direct_drain
check "the visitor file holds it once" \
  test "$(grep -ao "QuillantSpooledVisit-$$" "$DATA/quillant.DBF" | wc -l)" -eq 1
instance stop
for _ in $(seq 50); do [ -e "/run/apache2$suffix/apache2.pid" ] || break; sleep 0.1; done
apache_started=0

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# start_helper COMMAND...: in the background, ended by cleanup or stop_helpers
start_helper() { setsid "$@" >>"$work/helpers.log" 2>&1 & helper_pids+=($!); }
stop_helpers() {
  local pid
  for pid in "${helper_pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${helper_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  helper_pids=()
}

echo "# lighttpd with $EXAMPLES/lighttpd-quillant.conf as shipped"
if command -v lighttpd >/dev/null && [ -x /usr/share/lighttpd/create-mime.conf.pl ]; then
  port=$(free_port)
  mkdir -p "$work/lighttpd/htdocs" "$work/lighttpd/upload"
  # lighttpd opens its error log as the user it became.
  chown www-data:www-data "$work/lighttpd" "$work/lighttpd/upload"
  # Debian's lighttpd.conf with the port, the pid file and the logs of this test.
  cat >"$work/lighttpd/lighttpd.conf" <<END
server.modules = ("mod_indexfile", "mod_access", "mod_alias", "mod_redirect")
server.document-root = "$work/lighttpd/htdocs"
server.upload-dirs = ("$work/lighttpd/upload")
server.errorlog = "$work/lighttpd/error.log"
server.pid-file = "$work/lighttpd/lighttpd.pid"
server.username = "www-data"
server.groupname = "www-data"
server.bind = "127.0.0.1"
server.port = $port
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
include "$EXAMPLES/lighttpd-quillant.conf"
server.modules += ("mod_dirlisting", "mod_staticfile")
END
  start_helper lighttpd -D -f "$work/lighttpd/lighttpd.conf"
  exercise lighttpd "http://127.0.0.1:$port/quillant"
  stop_helpers
else
  echo "SKIP: lighttpd is not installed"
fi

echo "# nginx and fcgiwrap with $EXAMPLES/nginx-quillant.conf, only its port changed"
if command -v nginx >/dev/null && [ -x /usr/sbin/fcgiwrap ] && command -v spawn-fcgi >/dev/null; then
  port=$(free_port)
  mkdir -p "$work/nginx"
  sed "s|^  listen 80;\$|  listen 127.0.0.1:$port;|" "$EXAMPLES/nginx-quillant.conf" >"$work/nginx/site.conf"
  check "nginx: the example's one listen line is the port" \
    test "$(diff "$EXAMPLES/nginx-quillant.conf" "$work/nginx/site.conf" | grep -c '^>')" -eq 1
  cat >"$work/nginx/nginx.conf" <<END
user www-data;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  client_body_temp_path $work/nginx/body;
  fastcgi_temp_path $work/nginx/fastcgi;
  proxy_temp_path $work/nginx/proxy;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  include $work/nginx/site.conf;
}
END
  # Debian's fcgiwrap.socket unit listens there; without systemd, the same socket by hand.
  if [ ! -S /run/fcgiwrap.socket ]; then
    made_socket=/run/fcgiwrap.socket
    start_helper spawn-fcgi -n -s /run/fcgiwrap.socket -M 0660 -u www-data -g www-data \
      -U www-data -G www-data -- /usr/sbin/fcgiwrap
    for _ in $(seq 50); do [ -S /run/fcgiwrap.socket ] && break; sleep 0.1; done
  fi
  start_helper nginx -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;'
  exercise nginx "http://127.0.0.1:$port/quillant"
  stop_helpers
  [ -z "$made_socket" ] || rm -f "$made_socket"
  made_socket=
else
  echo "SKIP: nginx, fcgiwrap or spawn-fcgi is not installed"
fi

echo "# the logrotate rule"
if command -v logrotate >/dev/null; then
  before_log=$(md5sum <"$DATA/quillant.ERR")
  check "logrotate rotates the error logs without a complaint" \
    eval 'logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/quillant 2>&1 | tee "$work/logrotate.out" | (! grep -q .)'
  check "the log moved aside whole" \
    test "$(md5sum <"$DATA/quillant.ERR.1" 2>/dev/null)" = "$before_log"
  check "a new empty log is www-data's, 0660" \
    test "$(stat -c '%U:%G %a %s' "$DATA/quillant.ERR" 2>/dev/null)" = "www-data:www-data 660 0"
  check "root's files are untouched by logrotate" targets_untouched
else
  echo "SKIP: logrotate is not installed"
fi

echo "# installing it again, as an upgrade does"
data_links+=(.quillant-report.exe.new planted-before-upgrade)
plant "$DATA" .quillant-report.exe.new planted-before-upgrade
before=$(md5sum < "$DATA/quillant.DBF")
(cd "$work" && apt install --reinstall --no-install-recommends "./$(basename "$deb")" >/dev/null)
check "the visitor file is untouched" test "$(md5sum < "$DATA/quillant.DBF")" = "$before"
check "the data folder keeps its owner and mode" \
  test "$(stat -c '%U:%G %a' "$DATA")" = "www-data:www-data 2770"
still_links() {
  local name
  for name in "${data_links[@]}"; do [ -L "$DATA/$name" ] || return 1; done
}
check "the links planted there are left as they were" still_links
check "root's files are untouched by the upgrade" targets_untouched

echo "# scripts/serve started as root, on a site folder where www-data planted links"
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if command -v lighttpd >/dev/null && [ -x "$build/bin/quillant" ]; then
  site=$work/serve-site
  install -d -g www-data -m 2770 "$site"
  plant "$site" "${PROGRAM_NAMES[@]}" quillant.ERR visitors.DBF planted-for-serve
  port=$(free_port)
  start_helper env "QUILLANT_BUILD=$build" "$repo/scripts/serve" --no-build --port "$port" "$site"
  for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$port/quillant/quillogo.gif" && break; sleep 0.1; done
  check "serve: a visit answers 200" \
    test "$(status "http://127.0.0.1:$port/quillant/quillant.exe")" = 200
  stop_helpers
  check "serve: root's files are untouched" targets_untouched
  check "serve: the links it did not replace are still links" \
    test -L "$site/planted-for-serve" -a -L "$site/visitors.DBF" -a -L "$site/quillant.ERR"
else
  echo "SKIP: serve needs lighttpd and the programs built in $build"
fi

echo "# removing the package"
apt remove quillant >/dev/null
echo "# left after remove:"
find /var/lib/quillant /var/spool/quillant /etc/quillant /etc/apache2/conf-available/quillant.conf 2>/dev/null |
  sed 's/^/#   /'
check "the programs, the tool and the units are gone" \
  test ! -e /usr/lib/quillant -a ! -e /usr/bin/quillant-admin -a ! -e "${units[0]}"
check "the configuration is disabled" test ! -e /etc/apache2/conf-enabled/quillant.conf
check "the data folder keeps the data and the planted links, nothing else" \
  eval 'test -f "$DATA/quillant.DBF" && only_planted_links "$DATA" quillant.DBF quillant-20240101-000000.DBF \
          quillant.ERR quillant.ERR.1 dunmere.ERR'
check "the visitor file still holds the old layout's visit" grep -aq "$old_browser" "$DATA/quillant.DBF"
check "root's files are untouched by the removal" targets_untouched

echo "# purging the package"
plant "$DATA" planted-before-purge
apt purge quillant >/dev/null
check "root's files are untouched by the purge" targets_untouched
check "purge leaves no /var/lib/quillant, /var/spool/quillant, /etc/quillant or configuration" \
  test ! -e /var/lib/quillant -a ! -e /var/spool/quillant -a ! -e /etc/quillant \
       -a ! -e /etc/apache2/conf-available/quillant.conf
check "dpkg forgets the package" \
  test "$(dpkg-query -W -f='${db:Status-Status}' quillant 2>/dev/null || echo not-installed)" = not-installed
check "Apache keeps no state of the configuration" \
  test -z "$(find /var/lib/apache2 -name quillant 2>/dev/null)"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
