#!/usr/bin/env bash
# Usage: bash scripts/test.sh [ctest arguments...]      e.g. -R storage
# Installs what is missing, builds every program and test from scratch into build/ and runs every test under Wine
# on a private Xvfb display, in a throwaway Wine prefix; then removes that session and exits with ctest's status.
# Environment:
#   BUILD_DIR                    the build folder (default: build), emptied first: only a folder that is missing,
#                                empty or a build folder that these commands made for this tree, never the source
#                                tree or a folder holding it; any other is refused and left as it is
#                                (a relative path counts from the calling folder)
#   BRIMLET_INCREMENTAL=1        keeps the build folder: only what changed is built again
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: every core)
#   CTEST_PARALLEL_LEVEL         tests run at once (default: every core)
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$BRIMLET_ROOT/scripts/setup.sh"
brimlet_help "$BRIMLET_BUILD_PACKAGES" "$@"
. "$BRIMLET_ROOT/scripts/wine-session.sh"
buildDir=$(brimlet_build_dir)
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
incremental=${BRIMLET_INCREMENTAL:-0}
if [ "$incremental" = 1 ]; then
  brimlet_check_build_dir "built into" "$buildDir"
else
  brimlet_check_build_dir emptied "$buildDir"
fi

brimlet_install_packages $BRIMLET_BUILD_PACKAGES
[ "$incremental" = 1 ] || rm -rf "$buildDir"
brimlet_configure_and_build "$buildDir"

trap brimlet_wine_stop EXIT
brimlet_wine_start
# ctest and its tests get a process group of their own: an interrupted run ends all of them before their
# Wine session goes, else they would go on and start a new server in it.
# A failed test runs once more: Wine very rarely fails to start a program at all (no output, about 10 ms), and
# that must not fail the run; a real fault fails both times, and the first failure stays in the log.
(cd "$buildDir" && exec setsid ctest --output-on-failure --repeat until-pass:2 "$@") &
testsPid=$!
trap 'kill -TERM -- "-$testsPid" 2>/dev/null || true; wait "$testsPid" 2>/dev/null || true; brimlet_wine_stop' EXIT
status=0
wait "$testsPid" || status=$?
exit $status
