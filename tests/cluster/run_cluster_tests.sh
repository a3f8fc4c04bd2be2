#!/usr/bin/env bash
# The cluster tests as one CTest entry: a volume of its own (scripts/cluster up with a state
# folder, address and ports apart from a rig someone may be running), the link race across two
# mounts, the fault runs, a run with quick-read left on, then scripts/cluster down. Skips (77),
# saying why, where it cannot run.
# With --options it runs tests/cluster/option_runs.py instead of the race and the faults: each
# documented mount and volume option left at its default in turn (about 8 minutes).
#
#   tests/cluster/run_cluster_tests.sh [--options] BUILD_FOLDER [VISITS_PER_VISITOR]
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
options_runs=false
if [ "${1:-}" = --options ]; then options_runs=true; shift; fi
build=$(cd "${1:?build folder}" && pwd)
visits=${2:-40}
skip() { echo "cluster tests skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "they need root (FUSE mounts, bricks with trusted attributes)"
[ -c /dev/fuse ] || skip "/dev/fuse is missing"
for command in glusterd gluster glusterfs; do
  command -v "$command" >/dev/null || skip "$command is missing (Debian glusterfs-server, glusterfs-client)"
done
[ -x "$build/bin/quillant-admin" ] || skip "$build/bin/quillant-admin is not built (libcli11-dev)"

export QUILLANT_CLUSTER=$build/cluster-test QUILLANT_CLUSTER_ADDRESS=127.1.1.2
export QUILLANT_CLUSTER_PORT=8281 QUILLANT_BUILD=$build
cluster="$repo/scripts/cluster"
trap '"$cluster" down >/dev/null 2>&1 || true' EXIT
# A state folder left by a run that was itself killed: its processes end by their pid files.
"$cluster" down >/dev/null 2>&1 || true
"$cluster" up
status=0
if $options_runs; then
  python3 "$repo/tests/cluster/option_runs.py" --program "$build/bin/quillant" \
    --admin "$build/bin/quillant-admin" || status=1
  exit "$status"
fi
python3 "$repo/tests/cluster/create_race.py" --rounds 8 --program "$build/bin/quillant" || status=1
# A visit whose lock wait passed its 2 s (behind a stopped brick, on a loaded machine) waits in
# its host's spool and goes in later; one that could be neither stored nor spooled is lost but
# logged, and the table shows it. Silent losses, duplicates, damage and hung visits fail.
python3 "$repo/tests/cluster/fault_runs.py" --visitors 8 --visits "$visits" --logged-losses-pass \
  --program "$build/bin/quillant" --admin "$build/bin/quillant-admin" || status=1
# quick-read left on (its default): its copy of the small file, taken at a look-up before another
# host's append, is never what an append reads under the lock (about a minute).
python3 "$repo/tests/cluster/option_runs.py" --only performance.quick-read \
  --program "$build/bin/quillant" --admin "$build/bin/quillant-admin" || status=1
exit "$status"
