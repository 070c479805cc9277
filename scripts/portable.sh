#!/usr/bin/env bash
# Builds the portable executable a user copies to Windows: the recorder without its debug information, needing
# no DLL beside it.
#   bash scripts/portable.sh [OUT.exe]        (default: dist/OrvantoBrimlet.exe; dist/ is ignored by git)
set -euo pipefail
BRIMLET_ROOT=$(cd "$(dirname "$0")/.." && pwd)
buildDir=${BUILD_DIR:-$BRIMLET_ROOT/build}
out=$(realpath -m "${1:-$BRIMLET_ROOT/dist/OrvantoBrimlet.exe}")
. "$BRIMLET_ROOT/scripts/setup.sh"

brimlet_install_packages
brimlet_configure_and_build "$buildDir" OrvantoBrimlet_portable
mkdir -p "$(dirname "$out")"
cp "$buildDir/app/portable/OrvantoBrimlet.exe" "$out"
echo "$out: $(stat -c %s "$out") bytes"
