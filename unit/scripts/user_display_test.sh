#!/bin/sh
# scripts/wine-session.sh on the user's display, whose X server wants a cookie: the session's programs still find
# the user's cookie after HOME moves into the session (XAUTHORITY, else the user's ~/.Xauthority), and a display
# that refuses them ends the start with one line that says why (a wrong cookie, a missing cookie file, no X server)
# and a non-zero status. Without a display the session runs on a private Xvfb, and there the real Wine server runs,
# whose folder must not outlive the session. Elsewhere Wine's programs are stand-ins: what matters is what an X
# client of the session is given.
#   user_display_test.sh SCRIPTS_DIR
set -u
scripts=$1
xvfb=""
. "$(dirname "$0")/scratch.sh"
trap '[ -z "$xvfb" ] || kill "$xvfb"; rm -rf "$scratch"' EXIT
failures=0

mkdir "$scratch/bin" "$scratch/standin-server" "$scratch/home" "$scratch/elsewhere" "$scratch/stranger" "$scratch/nobody"
for program in bin/wine bin/wineboot standin-server/wineserver; do
  printf '#!/bin/sh\nexit 0\n' >"$scratch/$program"
  chmod +x "$scratch/$program"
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

# A display where no X server listens.
silent=700
while [ -e "/tmp/.X$silent-lock" ] || [ -e "/tmp/.X11-unix/X$silent" ]; do silent=$((silent + 1)); done

# case | expected status | Wine server | the refusal's line | the user's environment (HOME, maybe XAUTHORITY, DISPLAY)
cases="cookie in ~/.Xauthority, XAUTHORITY unset|0|standin||HOME=$scratch/home
cookie named by XAUTHORITY|0|standin||HOME=$scratch/stranger XAUTHORITY=$scratch/elsewhere/cookie
no display: a private Xvfb|0|real||HOME=$scratch/home DISPLAY=
a wrong cookie|1|standin|^Cannot open display $display (.*) with the X cookie file $scratch/stranger/.Xauthority\$|HOME=$scratch/stranger
a missing cookie file|1|standin|^Cannot open display $display (.*): the X cookie file $scratch/nobody/.Xauthority does not exist\$|HOME=$scratch/nobody
no X server on the display|1|standin|^Cannot open display :$silent: no X server answers on that display\$|HOME=$scratch/home DISPLAY=:$silent"

while IFS='|' read -r name expected server refusal variables; do
  before=$failures
  path="$scratch/bin:$PATH"
  [ "$server" = real ] || path="$scratch/standin-server:$path"
  rm -f "$scratch/server-dir"
  # The session's Wine server runs in its own folder, which it names after the prefix.
  # shellcheck disable=SC2016,SC2086 # expanded by the inner shell; the variables are split on purpose
  env -i PATH="$path" DISPLAY="$display" TMPDIR="$scratch" $variables bash -c '
    set -eu
    . "$1/setup.sh"
    . "$1/wine-session.sh"
    brimlet_teardown brimlet_wine_stop
    brimlet_wine_start --display-of-user
    for process in $(pgrep wineserver); do
      if tr "\0" "\n" 2>/dev/null <"/proc/$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        readlink "/proc/$process/cwd" >"$2"
      fi
    done
    xdpyinfo >/dev/null' - "$scripts" "$scratch/server-dir" >"$scratch/out" 2>"$scratch/err"
  code=$?
  if [ "$expected" -eq 0 ] && { [ "$code" -ne 0 ] || [ -s "$scratch/err" ]; }; then
    echo "FAIL: $name: the session's X client could not open its display (exit $code):"; cat "$scratch/err"
    failures=$((failures + 1))
  fi
  if [ "$expected" -ne 0 ] && { [ "$code" -eq 0 ] || [ "$(wc -l <"$scratch/err")" -ne 1 ] ||
                                ! grep -q "$refusal" "$scratch/err" || [ -s "$scratch/out" ]; }; then
    echo "FAIL: $name: not the one line \"$refusal\" and a non-zero exit (exit $code):"
    cat "$scratch/out" "$scratch/err"
    failures=$((failures + 1))
  fi
  if ls -d "$scratch"/brimlet-wine.* >/dev/null 2>&1; then
    echo "FAIL: $name: the session folder was left behind"; failures=$((failures + 1))
    rm -rf "$scratch"/brimlet-wine.*
  fi
  if [ "$server" = real ] && [ ! -s "$scratch/server-dir" ]; then
    echo "FAIL: $name: no Wine server of the session was found"; failures=$((failures + 1))
  elif [ -s "$scratch/server-dir" ] && [ -e "$(cat "$scratch/server-dir")" ]; then
    echo "FAIL: $name: the Wine server's folder was left behind:"; find "$(cat "$scratch/server-dir")"
    failures=$((failures + 1))
  fi
  if ls -d "$scratch"/wine-* >/dev/null 2>&1; then
    echo "FAIL: $name: Wine's temporary folder was left behind:"; find "$scratch"/wine-*
    failures=$((failures + 1))
    rm -rf "$scratch"/wine-*
  fi
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$cases
EOF_CASES
exit $failures
