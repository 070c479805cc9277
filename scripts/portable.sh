#!/usr/bin/env bash
# Usage: bash scripts/portable.sh [OUT.exe]      (default: dist/OrvantoBrimlet.exe; dist/ is ignored by git)
# Builds the portable executable a user copies to Windows: the recorder without its debug information, needing
# no DLL beside it, and prints its full path and size. A relative OUT.exe counts from the calling folder; an
# existing file there is replaced. OUT.exe may be a folder, or end in / to name one (made when missing): the file
# goes into it as OrvantoBrimlet.exe.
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
buildDir=$(brimlet_build_dir)
brimlet_check_build_dir "built into" "$buildDir"
out=$(brimlet_output_file "${1:-}" "$BRIMLET_ROOT/dist/OrvantoBrimlet.exe")

brimlet_hold_build_dir "$buildDir"
brimlet_install_packages $BRIMLET_BUILD_PACKAGES
brimlet_configure_and_build "$buildDir" OrvantoBrimlet_portable
mkdir -p "$(dirname "$out")"
cp "$buildDir/app/portable/OrvantoBrimlet.exe" "$out"
echo "$out: $(stat -c %s "$out") bytes"
