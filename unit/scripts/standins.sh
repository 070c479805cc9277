# Sourced by the script tests: a scratch folder (scratch.sh) whose bin/ holds stand-ins for the programs the
# commands start, so that a command runs through in a moment and installs, builds and starts nothing. They behave
# as on a machine where everything is installed and built, except that wine, like Wine, fails on a program file
# that is not there. Each call is appended to $scratch/called as "PROGRAM [FOLDER IT RAN IN] ARGUMENTS".
. "$(dirname "$0")/scratch.sh"
mkdir "$scratch/bin"
for program in dpkg-query apt-get sudo cmake make ctest Xvfb xdpyinfo wine wineserver wineboot xwd convert; do
  printf '#!/bin/sh\necho "%s [$PWD] $*" >>"%s/called"\n' "$program" "$scratch" >"$scratch/bin/$program"
  chmod +x "$scratch/bin/$program"
done
echo "printf 'install ok installed'" >>"$scratch/bin/dpkg-query"
# cmake makes the build folder; Xvfb names its display when ready, as -displayfd 3 asks, and runs until killed.
cat >>"$scratch/bin/cmake" <<'STANDIN'
while [ $# -gt 1 ]; do [ "$1" = -B ] && mkdir -p "$2"; shift; done
STANDIN
echo 'echo 99 >&3; exec sleep 60' >>"$scratch/bin/Xvfb"
# The poses driver announces both poses at once; the Settings screenshot program writes the file it is given, from
# the folder it runs in.
cat >>"$scratch/bin/wine" <<'STANDIN'
case $1 in
  *.exe) [ -e "$1" ] || { echo "wine: failed to open \"$1\": c0000135" >&2; exit 53; } ;;
esac
case $1 in
  *recorder_e2e.exe) : >overlay-drag.ready; : >recording-frame.ready ;;
  *settings_screenshot.exe) : >"$2" ;;
esac
STANDIN
echo 'for last; do :; done; : >"$last"' >>"$scratch/bin/convert"
