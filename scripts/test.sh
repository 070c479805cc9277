#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test under a private Wine desktop.
#   bash scripts/test.sh [ctest arguments...]
# BUILD_DIR (default: build) is the build folder; it is emptied first unless BRIMLET_INCREMENTAL=1.
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${BUILD_DIR:-$BRIMLET_ROOT/build}
. "$BRIMLET_ROOT/scripts/setup.sh"
. "$BRIMLET_ROOT/scripts/wine-session.sh"

brimlet_install_packages
[ "${BRIMLET_INCREMENTAL:-0}" = 1 ] || rm -rf "$buildDir"
brimlet_configure_and_build "$buildDir"

trap brimlet_wine_stop EXIT
brimlet_wine_start
# ctest and its tests get a process group of their own: an interrupted run ends all of them before their
# Wine session goes, else they would go on and start a new server in it.
# A failed test runs once more: Wine very rarely fails to start a program at all (no output, about 10 ms), and
# that must not fail the run; a real fault fails both times, and the first failure stays in the log.
(cd "$buildDir" && exec setsid ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 "$@") &
testsPid=$!
trap 'kill -TERM -- "-$testsPid" 2>/dev/null || true; wait "$testsPid" 2>/dev/null || true; brimlet_wine_stop' EXIT
status=0
wait "$testsPid" || status=$?
exit $status
