#!/bin/sh
# Runs a test entry as it runs in CI: in a session of its own, with no controlling terminal and
# standard input from /dev/null. Typed into a terminal, ctest would otherwise hand its terminal
# on, and a timeout's own process group is a background one there: apt-get, dpkg or sudo
# touching the terminal from it is stopped (SIGTTOU, SIGTTIN) and holds the dpkg lock until the
# entry's time is up. A timeout under this one still ends the whole group.
#
#   no_terminal.sh COMMAND [ARGUMENT...]
exec setsid --wait "$@" </dev/null
