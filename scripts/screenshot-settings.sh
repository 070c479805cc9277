#!/usr/bin/env bash
# Opens the Settings dialog under a private Xvfb and Wine session and saves what the screen shows as a PNG.
#   bash scripts/screenshot-settings.sh [OUT.png]        (default: screenshots/settings-dialog.png)
# Builds what is missing into BUILD_DIR (default: build) without emptying it; screenshots/ is ignored by git and,
# unlike build/, not emptied by the test command. The dialog reads a scratch
# config.ini and only reads the session's Run value; the session is removed afterwards.
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${BUILD_DIR:-$BRIMLET_ROOT/build}
out=$(realpath -m "${1:-$BRIMLET_ROOT/screenshots/settings-dialog.png}")
. "$BRIMLET_ROOT/scripts/setup.sh"
. "$BRIMLET_ROOT/scripts/wine-session.sh"

brimlet_install_packages
brimlet_configure_and_build "$buildDir" settings_screenshot >/dev/null
mkdir -p "$(dirname "$out")"

trap brimlet_wine_stop EXIT
brimlet_wine_start
# Windows programs take paths relative to the folder they start in.
(cd "$(dirname "$out")" && wine "$buildDir/tools/settings_screenshot.exe" "$(basename "$out")")
