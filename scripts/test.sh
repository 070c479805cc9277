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
brimlet_end_stale_sessions
if [ "$incremental" = 1 ]; then
  brimlet_check_build_dir "built into" "$buildDir"
else
  brimlet_check_build_dir emptied "$buildDir"
fi

brimlet_hold_build_dir "$buildDir"
brimlet_install_packages $BRIMLET_BUILD_PACKAGES
[ "$incremental" = 1 ] || brimlet_empty_build_dir "$buildDir"
brimlet_configure_and_build "$buildDir"

# The run's last lines name each program that Wine failed to start at first, which scripts/wine-exec ran again.
name_second_attempts() {
  local notes=$BRIMLET_SESSION_DIR/second-attempts
  [ -s "$notes" ] || return 0
  echo "Wine failed to start these programs at first; each ran again, and its test counts by that second run:"
  sed 's/^/  /' "$notes"
}
brimlet_teardown name_second_attempts brimlet_wine_stop
brimlet_wine_start
cd "$buildDir"
status=0
brimlet_in_group ctest --output-on-failure "$@" || status=$?
exit $status
