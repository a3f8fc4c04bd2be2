# shellcheck shell=bash
# Sourced by the scripts to install missing Debian packages with apt-get, as root or through
# sudo (without a password prompt when there is no terminal to answer it).
#
#   source scripts/lib/packages.sh NAME     NAME starts the messages (default: the script's name)
#   missing_packages PACKAGE...             prints the packages not installed, one a line
#   install_packages [OPTION...] PACKAGE... apt-get install (options such as
#                                           --no-install-recommends go to apt-get); runs
#                                           apt-get update first, once per script
#   ensure_packages [OPTION...] PACKAGE...  installs those of the packages that are missing
#   BUILD_PACKAGES                          the packages a build of every program needs
#   build_packages_ready NAME               installs those of them that are missing (nothing
#                                           where there is no dpkg); build_packages_installed
#                                           is then 1 when it installed any
#   in_terminal_foreground                  true when someone at the terminal can answer a prompt
# install_packages and ensure_packages return non-zero, saying why, when they cannot install.

packages_caller=${1:-$(basename "$0")}
# What configuring and building every program needs (CMakeLists.txt, programs/*/CMakeLists.txt):
# cmake, make and g++; CLI11 for quillant-admin; GoogleTest for the tests a plain configure
# includes; libfcgi for the FastCGI mode, libmaxminddb for the report's countries, PCRE2 and
# libyaml for its browser database (uap-core, which the tests install, is read at run time).
# shellcheck disable=SC2034  # used by the scripts that source this
BUILD_PACKAGES=(cmake make g++ libcli11-dev libgtest-dev libfcgi-dev libmaxminddb-dev
                libpcre2-dev libyaml-dev)
packages_updated=0

missing_packages() {
  local package
  for package in "$@"; do
    # Removed packages keep a status entry ("deinstall ok config-files"), so ask for the state.
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
      echo "$package"
  done
}

# True when standard input is a terminal whose foreground process group is this script's:
# somebody there can answer a prompt.
in_terminal_foreground() {
  [ -t 0 ] || return 1
  local status group foreground
  status=$(cat "/proc/$$/stat" 2>/dev/null) || return 1
  # After "PID (NAME) ": state, parent, process group, session, terminal, its foreground group.
  read -r _ _ group _ _ foreground _ <<<"${status##*) }"
  [ -n "$group" ] && [ "$group" = "$foreground" ]
}

install_packages() {
  local options=() as_root=()
  while [ $# -gt 0 ] && [[ $1 == -* ]]; do options+=("$1"); shift; done
  [ $# -gt 0 ] || return 0
  echo "$packages_caller: installing Debian packages: $*"
  if ! command -v apt-get >/dev/null; then
    echo "$packages_caller: apt-get is missing; install $* by hand" >&2
    return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "$packages_caller: not root and no sudo; as root run: apt-get install $*" >&2
      return 1
    fi
    as_root=(sudo)
    # Under CTest or CI nobody can type a password, and a prompt from a background process
    # group would stop it: fail at once instead of waiting.
    in_terminal_foreground || as_root+=(-n)
  fi
  # sudo clears the environment, so the front end setting goes through env. Input is never
  # the terminal: apt-get would set it up for dpkg, which stops a background process group
  # (a timeout's) and leaves the dpkg lock held.
  local apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
  if [ "$packages_updated" -eq 0 ]; then
    "${apt[@]}" update -qq </dev/null || {
      echo "$packages_caller: apt-get update failed; as root run: apt-get install $*" >&2
      return 1
    }
    packages_updated=1
  fi
  "${apt[@]}" install -y -qq "${options[@]}" "$@" </dev/null || {
    echo "$packages_caller: could not install $*; as root run: apt-get install $*" >&2
    return 1
  }
}

ensure_packages() {
  local options=() missing
  while [ $# -gt 0 ] && [[ $1 == -* ]]; do options+=("$1"); shift; done
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] || install_packages "${options[@]}" "${missing[@]}"
}

build_packages_installed=0
build_packages_ready() {
  local missing
  # Elsewhere than Debian the build finds what it needs, or says what is missing.
  command -v dpkg-query >/dev/null || return 0
  mapfile -t missing < <(missing_packages "${BUILD_PACKAGES[@]}")
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "$1: the build needs ${missing[*]}"
  install_packages "${missing[@]}" || return 1
  # shellcheck disable=SC2034  # read by the scripts that source this
  build_packages_installed=1
}
