#!/usr/bin/env bash
# Usage: bash scripts/screenshot-settings.sh [OUT.png]      (default: screenshots/settings-dialog.png)
# Opens the Settings dialog under a private Xvfb and Wine session, saves what the screen shows as a PNG and
# prints its full path. OUT.png may be a folder: the file goes into it as settings-dialog.png. The dialog reads a
# scratch config.ini and only reads the session's Run value; the session is removed afterwards. screenshots/ is
# ignored by git and, unlike build/, not emptied by the test command.
# Environment:
#   BUILD_DIR                    the build folder (default: build), built without being emptied; only a folder that
#                                is missing, empty or a build folder that these commands made for this tree, never
#                                the source tree or a folder holding it; any other is refused and left as it is
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: every core)
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$BRIMLET_ROOT/scripts/setup.sh"
brimlet_help "$BRIMLET_BUILD_PACKAGES" "$@"
. "$BRIMLET_ROOT/scripts/wine-session.sh"
buildDir=$(brimlet_build_dir)
brimlet_check_build_dir "built into" "$buildDir"
out=$(brimlet_output_file "${1:-}" "$BRIMLET_ROOT/screenshots/settings-dialog.png")

brimlet_install_packages $BRIMLET_BUILD_PACKAGES
brimlet_configure_and_build "$buildDir" settings_screenshot >/dev/null
mkdir -p "$(dirname "$out")"

trap 'brimlet_exit; brimlet_wine_stop' EXIT
brimlet_wine_start
# Windows programs take paths relative to the folder they start in; the program names only that relative path.
(cd "$(dirname "$out")" && wine "$buildDir/tools/settings_screenshot.exe" "$(basename "$out")" >/dev/null)
echo "$out"
