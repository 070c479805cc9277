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
status=0
(cd "$buildDir" && ctest --output-on-failure --parallel "$(nproc)" "$@") || status=$?
exit $status
