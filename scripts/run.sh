#!/usr/bin/env bash
# Builds the recorder and runs it under Wine: on the user's display when there is one, else on a private Xvfb.
#   bash scripts/run.sh [recorder arguments, e.g. --settings]
# Ctrl+C ends it. The Wine prefix is a throwaway one: its data folder, settings and clips go when the recorder ends.
# Wine cannot duplicate the desktop, so recordings fail here with the duplication error; everything else runs.
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${BUILD_DIR:-$BRIMLET_ROOT/build}
. "$BRIMLET_ROOT/scripts/setup.sh"
. "$BRIMLET_ROOT/scripts/wine-session.sh"

brimlet_install_packages
brimlet_configure_and_build "$buildDir" OrvantoBrimlet

hidden=""
[ -n "${DISPLAY:-}" ] || hidden=1
trap brimlet_wine_stop EXIT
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
# The teardown (EXIT) ends the recorder and its Wine session.
trap 'echo "Ending Orvanto Brimlet."; exit 0' INT TERM
status=0
brimlet_detached wine "$buildDir/app/OrvantoBrimlet.exe" "$@" || status=$?
exit $status
