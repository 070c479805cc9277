#!/usr/bin/env bash
# Builds the recorder and runs it under Wine: on the user's display when there is one, else on a private Xvfb.
#   bash scripts/run.sh [recorder arguments, e.g. --settings]
# The Wine prefix is a throwaway one: its data folder, settings and clips go when the recorder ends.
# Wine cannot duplicate the desktop, so recordings fail here with the duplication error; everything else runs.
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${BUILD_DIR:-$BRIMLET_ROOT/build}
. "$BRIMLET_ROOT/scripts/setup.sh"
. "$BRIMLET_ROOT/scripts/wine-session.sh"

brimlet_install_packages
brimlet_configure_and_build "$buildDir"

trap brimlet_wine_stop EXIT
brimlet_wine_start --display-of-user
echo "Orvanto Brimlet runs on display $DISPLAY; its tray icon is in the Wine System Tray window (top left)."
echo "Right-click the icon and choose Exit to end it."
status=0
wine "$buildDir/app/OrvantoBrimlet.exe" "$@" || status=$?
exit $status
