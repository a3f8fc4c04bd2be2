# shellcheck shell=bash disable=SC2034,SC2154  # sets what the scripts read; packages.sh names the caller
# Sourced by scripts/serve and scripts/serve-fastcgi: whom the server's workers, fcgiwrap and the
# FastCGI pools run as, and the runtime folder's private files. Started as root, nothing that
# answers a request runs as root: the workers, fcgiwrap and the pools run as www-data, and the
# site folder is given that group; otherwise everything runs as the invoking user.
#
#   choose_serving_user NAME      sets as_user, as_group and as_user_prefix (a setpriv command
#                                 line as root, empty otherwise); NAME starts the messages
#   give_site_to_serving_user SITE [PASSWORDS]
#                                 as root: the site folder's group and mode 2770, and checks that
#                                 the serving user reaches it and reads the password file
#   prepare_spool SITE            sets spool to $QUILLANT_SPOOL or SITE.spool, made and (as root)
#                                 the serving user's
#   install_site_files REPO BUILD SITE
#                                 the built programs (as NAME.exe) and the logo into SITE, each
#                                 through a new name renamed over the old: never through a link
#   prepare_runtime_folder RUN    RUN mode 0750 (as root: group as_group), its upload spool the
#                                 serving user's, and the server's logs RUN/error.log and
#                                 RUN/access.log mode 0640 whatever the umask
#   HELPER_UMASK                  the umask helpers start with, so that a unix socket they
#                                 create is 0660 at most (the serving user and its group)
#   helper_command COMMAND...     sets helper to a command line that runs COMMAND with PATH
#                                 alone in its environment, as the serving user unless COMMAND
#                                 drops privileges itself (give --as-root first)
#   nginx_edits PASSWORDS OPEN [PROXY [PAGES]]
#                                 prints the sed script that fits an nginx template to serve
#                                 without a password file (PASSWORDS empty), with the front
#                                 program's commands open (OPEN 1), behind the reverse proxy
#                                 at the address PROXY and with the owner's pages at / (PAGES
#                                 given: no redirect of / to the front program)
#   site_programs REPO            sets programs to the site's programs the source tree has
#   check_proxy_address ADDRESS   true for one IPv4 or IPv6 address, nothing else
#   plain_proxy_address ADDRESS   prints ADDRESS as the servers write a connection's: an IPv4
#                                 address without leading zeros, IPv6 in lower case
#   check_password_file FILE SERVER
#                                 true when the serving user reads FILE and every line of it is
#                                 name:hash with a hash SERVER checks; says what to do otherwise
#   claim_runtime_folder RUN      refuses (returns 1) while another start serves from RUN, and
#                                 holds RUN/serve.lock until this script and its servers end;
#                                 clears what a start that was killed outright left behind
#   stop_on_signals STOP          runs STOP once on a hang-up, Ctrl-C, SIGTERM, a closed output
#                                 or the script's end, then exits (silently after a hang-up)
#   serving_notice PORT SITE PASSWORDS OPEN PROXY [PAGES]
#                                 prints the addresses of the programs installed in SITE and
#                                 who may use the owner's pages and commands
#   choose_pages_folder PAGES SITE RUN PASSWORDS
#                                 sets document_root to the folder served at / (the empty
#                                 RUN/htdocs when PAGES is empty): refuses a PAGES folder that
#                                 holds the site, runtime folder or password file, lies inside
#                                 one of those, or links into one

HELPER_UMASK=0117

choose_serving_user() {
  as_user=$(id -un) as_group=$(id -gn) as_user_prefix=()
  [ "$(id -u)" -eq 0 ] || return 0
  as_user=www-data as_group=www-data
  id "$as_user" >/dev/null 2>&1 || { echo "$1: started as root, it needs the user $as_user to run the programs" >&2; return 1; }
  as_user_prefix=(setpriv "--reuid=$as_user" "--regid=$as_group" --init-groups)
}

# The spool (docs/SPOOL.md): $QUILLANT_SPOOL, else SITE.spool beside the site folder, made and
# given to the serving user; sets spool.
prepare_spool() {
  spool=${QUILLANT_SPOOL:-$1.spool}
  # As root, a link there would hand what it names to the serving user.
  if [ -L "$spool" ]; then
    echo "$packages_caller: the spool $spool is a link; name a folder of its own (QUILLANT_SPOOL)" >&2
    return 1
  fi
  mkdir -p "$spool"
  if [ "$(id -u)" -eq 0 ]; then
    chown -h "$as_user:$as_group" "$spool" && chmod 2770 "$spool"
  fi
}

give_site_to_serving_user() {
  local site=$1 passwords=${2:-}
  [ "$(id -u)" -eq 0 ] || return 0
  echo "$packages_caller: nothing runs as root: the programs run as $as_user; giving $site group $as_group, mode 2770"
  # The serving user writes the folder, so a name in it may be its link to any file of root's:
  # groups change on the names themselves (-h), and links are left alone.
  chgrp -h "$as_group" "$site" &&
    find "$site" -mindepth 1 -maxdepth 1 \( -type f -o -type d \) -exec chgrp -h "$as_group" {} + &&
    chmod 2770 "$site"
  # A visitor file or log put there by hand must be writable by the programs too. chmod has no
  # -h: each file is opened without following a link and changed through that open file.
  find "$site" -maxdepth 1 -type f \( -iname '*.dbf' -o -iname '*.err' \) -print0 |
    perl -0 -MFcntl -ne 'chomp; sysopen(my $file, $_, O_RDONLY | O_NOFOLLOW | O_NONBLOCK) or next;
      my @status = stat $file; chmod(($status[2] & 07777) | 060, $file) if -f _'
  runuser -u "$as_user" -- test -w "$site" -a -x "$site" || {
    echo "$packages_caller: $as_user cannot reach $site: every folder above it must be searchable (chmod o+x)" >&2
    return 1
  }
  [ -z "$passwords" ] || runuser -u "$as_user" -- test -r "$passwords" || {
    echo "$packages_caller: $as_user cannot read the password file $passwords" >&2
    return 1
  }
}

# The serving user writes the site folder: a name there may be its link to a folder or file of
# root's. Each file is written under a new name (mktemp makes it exclusively), then renamed over
# the old name, which replaces a link instead of following it.
install_site_files() {
  local repo=$1 build=$2 site=$3 program
  place_in_site() {  # MODE SOURCE NAME
    local staged
    staged=$(mktemp "$site/.$3.XXXXXX") || return 1
    install -T -m "$1" "$2" "$staged" && mv -fT "$staged" "$site/$3" || { rm -f "$staged"; return 1; }
  }
  for program in "${programs[@]}"; do
    [ ! -x "$build/bin/$program" ] || place_in_site 0755 "$build/bin/$program" "$program.exe" || return 1
  done
  place_in_site 0644 "$repo/deploy/quillogo.gif" quillogo.gif &&
    place_in_site 0644 "$repo/deploy/quillant.js" quillant.js
}

prepare_runtime_folder() {
  local run=$1 log
  chmod 0750 "$run"
  chmod 0755 "$run/htdocs"
  # lighttpd spools request bodies there as the serving user.
  chmod 0700 "$run/upload"
  [ "$(id -u)" -ne 0 ] || { chgrp "$as_group" "$run" && chown "$as_user:$as_group" "$run/upload"; }
  # The servers create their logs world-readable (less the umask); they hold every visitor's
  # address, so they are made first, private, and only appended to.
  for log in "$run/error.log" "$run/access.log"; do
    [ -f "$log" ] || (umask 077 && : >"$log")
    chmod 0640 "$log"
    # lighttpd opens them after it has become the serving user.
    [ "$(id -u)" -ne 0 ] || chown "$as_user:$as_group" "$log"
  done
}

helper_command() {
  local as=("${as_user_prefix[@]}")
  [ "$1" != --as-root ] || { as=(); shift; }
  # Nothing of the starter's environment (a REMOTE_USER of the shell, say) reaches a program.
  helper=(env -i "PATH=$PATH" "${as[@]}" "$@")
}

# shellcheck disable=SC2016,SC2028  # sed's own expressions, printed as they stand
nginx_edits() {
  if [ -z "$1" ]; then
    # The owner's pages open: no password asked, so no name is passed on either.
    echo 's|^\( *auth_basic\) .*;$|\1 off;|'
    echo '/auth_basic_user_file/d'
    echo '/set $quillant_user $remote_user;/d'
  fi
  [ "$2" != 1 ] || echo 's|^\( *\)# \(fastcgi_param QUILLANT_OPEN_COMMANDS 1;\)$|\1\2|'
  [ -z "${3:-}" ] || echo "s|^\\( *\\)# @TRUSTED_PROXY@ 1;\$|\\1$3 1;|"
  [ -z "${4:-}" ] || echo '/^ *location = \/ {$/,/^ *}$/d'
}

site_programs() {
  programs=(quillant dunmere quillant-report)
  [ ! -d "$1/programs/quillant-pixel" ] || programs+=(quillant-pixel)
}

check_proxy_address() {
  local address=$1 part
  if [[ $address =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]]; then
    for part in ${address//./ }; do [ $((10#$part)) -le 255 ] || return 1; done
    return 0
  fi
  # IPv6: hex groups and colons, at most one ::, an IPv4 tail allowed.
  [[ $address =~ ^[0-9A-Fa-f:.]{2,45}$ && $address == *:* && $address != *:::* ]] || return 1
  [ "$(grep -o '::' <<<"$address" | wc -l)" -le 1 ]
}

plain_proxy_address() {
  local address=$1 part plain=
  if [[ $address == *:* ]]; then
    echo "${address,,}"
    return
  fi
  for part in ${address//./ }; do plain+=${plain:+.}$((10#$part)); done
  echo "$plain"
}

# The hashes a password file may hold: bcrypt, Apache's MD5 and SHA-crypt, which lighttpd, nginx
# (through the system's crypt()) and Apache all check. Unsalted {SHA}, DES crypt and plain text
# are refused: the first two are too weak, the last no server here checks.
# shellcheck disable=SC2016  # the patterns' own dollar signs
password_hash_pattern() {
  local bcrypt='\$2[aby]\$[0-9]{2}\$[./A-Za-z0-9]{53}'
  local apr1='\$apr1\$[^$:]{1,8}\$[./A-Za-z0-9]{22}'
  local salt='(rounds=[0-9]+\$)?[^$:]{0,16}'
  local sha="\\\$5\\\$$salt\\\$[./A-Za-z0-9]{43}|\\\$6\\\$$salt\\\$[./A-Za-z0-9]{86}"
  echo "^($bcrypt|$apr1|$sha)\$"
}

# shellcheck disable=SC2028  # the \n is printf's, in the command it suggests
check_password_file() {
  local file=$1 server=$2 schemes line number=0 bad=0 names=0
  if ! [ -f "$file" ]; then
    echo "$packages_caller: the password file $file does not exist (docs/SERVERS.md shows how to make one)" >&2
    return 1
  fi
  if ! runuser_can_read "$file"; then
    echo "$packages_caller: $as_user cannot read the password file $file ($(stat -c '%A %U:%G' "$file"))," \
         "and $server reads it as $as_user." >&2
    if [ "$(id -u)" -ne 0 ]; then
      echo "$packages_caller: serve a copy of your own:" \
           "sudo install -m 0600 -o $as_user $file ~/quillant.passwords," \
           "then --password-file ~/quillant.passwords (or run scripts/serve as root, which serves as www-data)" >&2
    else
      echo "$packages_caller: give it to that group: chgrp $as_group $file && chmod 0640 $file" \
           "(every folder above it searchable by $as_user)" >&2
    fi
    return 1
  fi
  schemes=$(password_hash_pattern)
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    line=${line%$'\r'}
    [[ -n $line && $line != '#'* ]] || continue
    if [[ $line =~ ^[^:[:space:]]+:(.*)$ ]] && grep -Eq "$schemes" <<<"${BASH_REMATCH[1]}"; then
      names=$((names + 1))
    else
      echo "$packages_caller: $file line $number is not name:hash with a hash $server checks" \
           "(bcrypt \$2y\$, \$apr1\$, SHA-crypt \$5\$ or \$6\$)" >&2
      bad=1
    fi
  done <"$file"
  if [ "$bad" -eq 1 ] || [ "$names" -eq 0 ]; then
    [ "$names" -gt 0 ] || echo "$packages_caller: $file holds no name:hash line" >&2
    echo "$packages_caller: make each line with htpasswd -B $file NAME (apache2-utils)," \
         "or printf 'NAME:%s\\n' \"\$(openssl passwd -6)\" >> $file" >&2
    return 1
  fi
}

# runuser_can_read FILE: the serving user may read FILE.
runuser_can_read() {
  if [ "$(id -u)" -eq 0 ] && [ "$as_user" != root ]; then
    runuser -u "$as_user" -- test -r "$1"
  else
    [ -r "$1" ]
  fi
}

claim_runtime_folder() {
  local run=$1 pool pid pids alive pid_file
  exec {serve_lock}>>"$run/serve.lock"
  if ! flock -n "$serve_lock"; then
    echo "$packages_caller: this site is served already from $run (its serve.lock is held);" \
         "stop that one first, or choose another site folder or QUILLANT_RUN" >&2
    return 1
  fi
  for pid_file in "$run"/*.pid; do
    [ -f "$pid_file" ] || continue
    pid=$(cat "$pid_file" 2>/dev/null || true)
    if [[ $pid =~ ^[0-9]+$ ]] && process_running "$pid"; then
      echo "$packages_caller: this site is already served: $pid_file names the running pid $pid" >&2
      return 1
    fi
    rm -f "$pid_file"
  done
  for pool in "$run"/*.pool; do
    [ -f "$pool" ] || continue
    pids=$(tr '\n' ' ' <"$pool") alive=
    for pid in $pids; do
      [[ $pid =~ ^[0-9]+$ ]] && process_running "$pid" && alive+=" $pid"
    done
    if [ -n "$alive" ]; then
      echo "$packages_caller: responders of an earlier start still run from $pool (pids$alive);" \
           "end them (kill$alive) and start again" >&2
      return 1
    fi
    rm -f "$pool" "${pool%.pool}.sock"
  done
}

# process_running PID: alive and not a zombie waiting to be reaped.
process_running() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z ' "/proc/$1/stat"; }

stop_on_signals() {
  serve_stop=$1 serve_stopping=0
  trap 'stop_on_signal HUP' HUP
  trap 'stop_on_signal INT' INT
  trap 'stop_on_signal TERM' TERM
  trap 'stop_on_signal PIPE' PIPE
  trap 'stop_on_signal EXIT' EXIT
}

# shellcheck disable=SC2317  # run by the traps of stop_on_signals
stop_on_signal() {
  # A hang-up reaches the script twice (from the terminal and from the shell passing it on to
  # its job): once stopping, nothing may cut the stop short.
  trap '' HUP INT TERM PIPE
  [ "$serve_stopping" -eq 0 ] || return 0
  serve_stopping=1
  set +e
  # The terminal is gone: nothing written to it may stop the script.
  case $1 in HUP|PIPE) exec >/dev/null 2>&1 ;; esac
  case $1 in INT|TERM) echo; echo "$packages_caller: stopping" ;; esac
  "$serve_stop"
  case $1 in
    INT|TERM) echo "$packages_caller: stopped"; exit 0 ;;
    HUP) exit 129 ;;
    PIPE) exit 141 ;;
  esac
}

serving_notice() {
  local url=http://127.0.0.1:$1/quillant
  echo "  $url/quillant.exe          front program (each visit is recorded)"
  echo "  $url/dunmere.exe           viewer (browse, search and edit visits)"
  [ ! -x "$2/quillant-report.exe" ] || echo "  $url/quillant-report.exe   report page"
  [ ! -x "$2/quillant-pixel.exe" ] || echo "  $url/quillant-pixel.exe    visit pixel (a 1x1 image; each view is recorded)"
  if [ -n "$3" ]; then
    echo "The viewer and the report ask for a name and password from $3."
  else
    echo "WARNING: the viewer and the report are open to anyone who reaches 127.0.0.1"
    echo "(no --password-file given); see docs/SERVERS.md before exposing the server."
  fi
  [ "$4" != 1 ] ||
    echo "WARNING: QUILLANT_OPEN_COMMANDS=1: the front program runs the database commands for anyone."
  [ -z "$5" ] ||
    echo "Visits through the proxy at $5 are recorded with the address it puts last in X-Forwarded-For."
  [ -z "${6:-}" ] ||
    echo "  http://127.0.0.1:$1/  serves the pages of $6 (the pixel line works as written there)."
}

# True when the path $2 is $1 or lies inside it (both absolute and resolved).
path_within() { [ "$2" = "$1" ] || case $2 in "${1%/}"/*) true ;; *) false ;; esac; }

choose_pages_folder() {
  local pages=$1 site=$2 run=$3 passwords=$4 held link target
  document_root=$run/htdocs
  [ -n "$pages" ] || return 0
  [ -d "$pages" ] || { echo "--pages: $pages is not a folder" >&2; return 1; }
  pages=$(cd "$pages" && pwd -P)
  # The site folder holds the visitor file (visitors' addresses), the runtime folder the logs.
  for held in "$site" "$run" ${passwords:+"$passwords"}; do
    if path_within "$pages" "$held"; then
      echo "--pages: $pages is or holds $held, which must never be served; give a folder of pages alone" >&2
      return 1
    fi
  done
  for held in "$site" "$run"; do
    if path_within "$held" "$pages"; then
      echo "--pages: $pages lies inside $held, which must never be served; give a folder of its own" >&2
      return 1
    fi
  done
  while IFS= read -r -d '' link; do
    target=$(readlink -f -- "$link" 2>/dev/null) || continue
    for held in "$site" "$run" ${passwords:+"$passwords"}; do
      if path_within "$target" "$held" || path_within "$held" "$target"; then
        echo "--pages: $link leads to $target, beside what must never be served ($held)" >&2
        return 1
      fi
    done
  done < <(find "$pages" -type l -print0)
  document_root=$pages
}
