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
# install_packages and ensure_packages return non-zero, saying why, when they cannot install.

packages_caller=${1:-$(basename "$0")}
packages_updated=0

missing_packages() {
  local package
  for package in "$@"; do
    # Removed packages keep a status entry ("deinstall ok config-files"), so ask for the state.
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
      echo "$package"
  done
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
    # Under CTest or CI nobody can type a password: fail at once instead of waiting.
    [ -t 0 ] || as_root+=(-n)
  fi
  # sudo clears the environment, so the front end setting goes through env.
  local apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
  if [ "$packages_updated" -eq 0 ]; then
    "${apt[@]}" update -qq || {
      echo "$packages_caller: apt-get update failed; as root run: apt-get install $*" >&2
      return 1
    }
    packages_updated=1
  fi
  "${apt[@]}" install -y -qq "${options[@]}" "$@" || {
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
