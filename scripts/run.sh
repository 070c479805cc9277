#!/usr/bin/env bash
# Usage: bash scripts/run.sh [--settings]      --settings opens Settings at once
# Installs what is missing, builds the recorder into build/ and runs it under Wine in a throwaway Wine prefix: on
# your display when DISPLAY is set, else on a private Xvfb that nobody can see (that shows only that it starts).
# Its tray icon is in Wine's "Wine System Tray" window (top left): right-click it for the menu. Exit there or
# Ctrl+C ends it, and its data folder (config.ini, Recordings) goes with the prefix. Wine cannot duplicate the
# desktop, so a recording ends here with the duplication error; everything else runs.
# Environment:
#   DISPLAY, XAUTHORITY          your display and its X cookie file (default: ~/.Xauthority)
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

brimlet_hold_build_dir "$buildDir"
brimlet_install_packages $BRIMLET_BUILD_PACKAGES
brimlet_configure_and_build "$buildDir" OrvantoBrimlet

hidden=""
[ -n "${DISPLAY:-}" ] || hidden=1
brimlet_teardown brimlet_wine_stop
brimlet_wine_start --display-of-user
if [ -n "$hidden" ]; then
  echo "No display (DISPLAY is not set): Orvanto Brimlet runs on a private virtual display ($DISPLAY, Xvfb) that"
  echo "nobody can see, so its tray icon, menu and Settings cannot be reached; it only shows that the recorder starts."
else
  echo "Orvanto Brimlet runs on display $DISPLAY; its tray icon is in the Wine System Tray window (top left)."
  echo "Right-click the icon for the menu; Exit ends it."
fi
echo "Its data folder (config.ini, Recordings), removed when it ends:"
echo "  $(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)/Orvanto Brimlet"
echo "Ctrl+C ends it."
# The teardown (EXIT) ends the recorder and its Wine session; a closed output fails the message, not the end.
ending() {
  trap : PIPE
  echo "Ending Orvanto Brimlet." || true
  exit "$1"
}
trap 'ending 130' INT
trap 'ending 143' TERM
status=0
brimlet_in_group wine "$buildDir/app/OrvantoBrimlet.exe" "$@" || status=$?
[ $status -eq 0 ] || echo "Orvanto Brimlet ended with exit code $status on display $DISPLAY" >&2
exit $status
