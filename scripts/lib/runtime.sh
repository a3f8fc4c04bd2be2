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
#   prepare_runtime_folder RUN    RUN mode 0750 (as root: group as_group), its upload spool the
#                                 serving user's, and the server's logs RUN/error.log and
#                                 RUN/access.log mode 0640 whatever the umask
#   HELPER_UMASK                  the umask helpers start with, so that a unix socket they
#                                 create is 0660 at most (the serving user and its group)
#   helper_command COMMAND...     sets helper to a command line that runs COMMAND with PATH
#                                 alone in its environment, as the serving user unless COMMAND
#                                 drops privileges itself (give --as-root first)
#   nginx_edits PASSWORDS OPEN    prints the sed script that fits an nginx template to serve
#                                 without a password file (PASSWORDS empty) and with the
#                                 front program's commands open (OPEN 1)

HELPER_UMASK=0117

choose_serving_user() {
  as_user=$(id -un) as_group=$(id -gn) as_user_prefix=()
  [ "$(id -u)" -eq 0 ] || return 0
  as_user=www-data as_group=www-data
  id "$as_user" >/dev/null 2>&1 || { echo "$1: started as root, it needs the user $as_user to run the programs" >&2; return 1; }
  as_user_prefix=(setpriv "--reuid=$as_user" "--regid=$as_group" --init-groups)
}

give_site_to_serving_user() {
  local site=$1 passwords=${2:-}
  [ "$(id -u)" -eq 0 ] || return 0
  echo "$packages_caller: nothing runs as root: the programs run as $as_user; giving $site group $as_group, mode 2770"
  chgrp "$as_group" "$site" "$site"/* && chmod 2770 "$site"
  # A visitor file or log put there by hand must be writable by the programs too.
  find "$site" -maxdepth 1 -type f \( -iname '*.dbf' -o -iname '*.err' \) -exec chmod g+rw {} +
  runuser -u "$as_user" -- test -w "$site" -a -x "$site" || {
    echo "$packages_caller: $as_user cannot reach $site: every folder above it must be searchable (chmod o+x)" >&2
    return 1
  }
  [ -z "$passwords" ] || runuser -u "$as_user" -- test -r "$passwords" || {
    echo "$packages_caller: $as_user cannot read the password file $passwords" >&2
    return 1
  }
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
}
