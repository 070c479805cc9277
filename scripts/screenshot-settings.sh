#!/usr/bin/env bash
# Usage: bash scripts/screenshot-settings.sh [OUT.png]      (default: screenshots/settings-dialog.png)
# Opens the Settings dialog under a private Xvfb and Wine session, saves what the screen shows as a PNG and
# prints its full path. A relative OUT.png counts from the calling folder; an existing file there is replaced.
# OUT.png may be a folder, or end in / to name one (made when missing): the file goes into it as
# settings-dialog.png. Its file name may not hold a \, which Windows reads as a folder separator. The dialog reads
# a scratch config.ini and only reads the session's Run value; the session is removed afterwards. screenshots/ is
# ignored by git and, unlike build/, not emptied by the test command.
# Environment:
#   BUILD_DIR                    the build folder (default: build), built without being emptied; only a folder that
#                                is missing, empty or a build folder that these commands made for this tree, never
#                                the source tree or a folder holding it; any other is refused and left as it is
#                                (a relative path counts from the calling folder)
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: every core)
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$BRIMLET_ROOT/scripts/setup.sh"
brimlet_help "$BRIMLET_BUILD_PACKAGES" "$@"
. "$BRIMLET_ROOT/scripts/wine-session.sh"
buildDir=$(brimlet_build_dir)
brimlet_end_stale_sessions
brimlet_check_build_dir "built into" "$buildDir"
out=$(brimlet_output_file "${1:-}" "$BRIMLET_ROOT/screenshots/settings-dialog.png")
# Only the file name reaches the Windows program (below), which would read a \ in it as a folder separator.
case ${out##*/} in
  *\\*)
    echo "$(basename "$0"): the file name ${out##*/} holds a \\, which Windows reads as a folder separator" >&2
    exit 1 ;;
esac

brimlet_hold_build_dir "$buildDir"
brimlet_install_packages $BRIMLET_BUILD_PACKAGES
brimlet_configure_and_build "$buildDir" settings_screenshot >/dev/null
mkdir -p "$(dirname "$out")"

brimlet_teardown brimlet_wine_stop
brimlet_wine_start
# Windows programs take paths relative to the folder they start in; the program names only that relative path.
cd "$(dirname "$out")"
brimlet_in_group wine "$buildDir/tools/settings_screenshot.exe" "$(basename "$out")" >/dev/null
echo "$out"
