#!/bin/sh
# scripts/wine-session.sh on the user's display, whose X server wants a cookie: the session's programs still find
# the user's cookie after HOME moves into the session (XAUTHORITY, else the user's ~/.Xauthority), and a display
# that refuses them ends the start with one line and a non-zero status. Wine's own programs are stand-ins here:
# what matters is what an X client of the session is given.
#   user_display_test.sh SCRIPTS_DIR
set -u
scripts=$1
scratch=$(mktemp -d)
xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb"; rm -rf "$scratch"' EXIT
failures=0

mkdir "$scratch/bin" "$scratch/home" "$scratch/elsewhere" "$scratch/stranger"
for program in wine wineserver wineboot; do
  printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/$program"
  chmod +x "$scratch/bin/$program"
done
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$scratch/server" add :0 . "$cookie" 2>/dev/null
Xvfb -displayfd 3 -auth "$scratch/server" -screen 0 640x480x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
tries=0
until [ -s "$scratch/display" ] || [ $tries -gt 100 ]; do tries=$((tries + 1)); sleep 0.1; done
display=":$(head -n1 "$scratch/display")"
xauth -q -f "$scratch/home/.Xauthority" add "$display" . "$cookie" 2>/dev/null
xauth -q -f "$scratch/elsewhere/cookie" add "$display" . "$cookie" 2>/dev/null
xauth -q -f "$scratch/stranger/.Xauthority" add "$display" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" 2>/dev/null

# case | expected status | the user's environment (HOME, maybe XAUTHORITY)
cases="cookie in ~/.Xauthority, XAUTHORITY unset|0|HOME=$scratch/home
cookie named by XAUTHORITY|0|HOME=$scratch/stranger XAUTHORITY=$scratch/elsewhere/cookie
a wrong cookie|1|HOME=$scratch/stranger"

while IFS='|' read -r name expected variables; do
  before=$failures
  # shellcheck disable=SC2016,SC2086 # expanded by the inner shell; the variables are split on purpose
  env -i PATH="$scratch/bin:$PATH" DISPLAY="$display" TMPDIR="$scratch" $variables bash -c '
    set -eu
    . "$1/wine-session.sh"
    trap brimlet_wine_stop EXIT
    brimlet_wine_start --display-of-user
    xdpyinfo >/dev/null' - "$scripts" >"$scratch/out" 2>"$scratch/err"
  code=$?
  if [ "$expected" -eq 0 ] && { [ "$code" -ne 0 ] || [ -s "$scratch/err" ]; }; then
    echo "FAIL: $name: the session's X client could not open $display (exit $code):"; cat "$scratch/err"
    failures=$((failures + 1))
  fi
  if [ "$expected" -ne 0 ] && { [ "$code" -eq 0 ] || [ "$(wc -l <"$scratch/err")" -ne 1 ] ||
                                ! grep -q "display $display" "$scratch/err" || [ -s "$scratch/out" ]; }; then
    echo "FAIL: $name: not one line naming $display and a non-zero exit (exit $code):"; cat "$scratch/out" "$scratch/err"
    failures=$((failures + 1))
  fi
  if ls -d "$scratch"/brimlet-wine.* >/dev/null 2>&1; then
    echo "FAIL: $name: the session folder was left behind"; failures=$((failures + 1))
    rm -rf "$scratch"/brimlet-wine.*
  fi
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$cases
EOF_CASES
exit $failures
