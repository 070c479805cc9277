#!/usr/bin/env bash
# Usage: bash scripts/screenshot-recorder.sh [FOLDER]      (default: screenshots)
# Photographs the recorder under a private Xvfb: the overlay during a drag and the red frame around a region being
# recorded (the recorder built against the video stand-in, which records the real screen). Writes
# overlay-drag.png and recording-frame.png into FOLDER (made when missing; a relative one counts from the calling
# folder; files of those names there are replaced) and prints their full paths; screenshots/ is ignored by git and
# not emptied by the test command. Without a compositor Wine paints the inside of the red frame black; the pattern
# therefore stands in a topmost window over the region, and shows only around it.
# Environment:
#   BUILD_DIR                    the build folder (default: build), built without being emptied; only a folder that
#                                is missing, empty or a build folder that these commands made for this tree, never
#                                the source tree or a folder holding it; any other is refused and left as it is
#                                (a relative path counts from the calling folder)
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: every core)
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$BRIMLET_ROOT/scripts/setup.sh"
packages="$BRIMLET_BUILD_PACKAGES x11-apps imagemagick"
brimlet_help "$packages" "$@"
. "$BRIMLET_ROOT/scripts/wine-session.sh"
buildDir=$(brimlet_build_dir)
brimlet_end_stale_sessions
brimlet_check_build_dir "built into" "$buildDir"
outDir=$(brimlet_full_path "${1:-$BRIMLET_ROOT/screenshots}")

brimlet_hold_build_dir "$buildDir"
brimlet_install_packages $packages
brimlet_configure_and_build "$buildDir" recorder_e2e OrvantoBrimlet_standin
mkdir -p "$outDir"

brimlet_teardown brimlet_wine_stop
brimlet_wine_start
cd "$buildDir/e2e"
rm -f ./*.ready
brimlet_start_group wine ./recorder_e2e.exe poses OrvantoBrimlet_standin.exe
for pose in overlay-drag recording-frame; do
  until [ -e "$pose.ready" ]; do
    kill -0 "$BRIMLET_GROUP" 2>/dev/null || { echo "the driver ended before the pose $pose" >&2; exit 1; }
    sleep 0.1
  done
  xwd -root -silent -display "$DISPLAY" | convert xwd:- "$outDir/$pose.png"
  rm -f "$pose.ready"
  echo "$outDir/$pose.png"
done
brimlet_wait_group
