# Sourced, after setup.sh: a private Xvfb display and a throwaway Wine prefix, never the user's own.
#   brimlet_wine_start [--display-of-user]   sets DISPLAY, WINEPREFIX, HOME ... for this shell
#   brimlet_wine_stop                        ends only what brimlet_wine_start started and removes what that left
#   brimlet_end_stale_sessions               ends the sessions in TMPDIR of commands that were killed, and says so
# With --display-of-user an existing $DISPLAY is used (the recorder is meant to be seen), with the user's X cookie;
# a display that cannot be opened ends the start with one line.

# The session's regedit runs through wine-exec beside this file, which gives a program that Wine failed to start at
# all (rare, but seen here at this very step) its second attempt. A full path: the commands change folder later.
BRIMLET_WINE_EXEC=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-exec

brimlet_wine_start() {
  BRIMLET_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/brimlet-wine.XXXXXX")
  # Every process of the session inherits this, by which a later command finds them all if this one is killed.
  export BRIMLET_SESSION_DIR
  printf '%s %s %s\n' "$$" "$(brimlet_start_time $$)" "$(basename "$0")" >"$BRIMLET_SESSION_DIR/owner"
  # The session's temporary files lie in its folder too. A test's own commands, started in a scratch folder with
  # a cleared environment, keep a temporary folder inside it, by which the teardown finds what they left.
  mkdir "$BRIMLET_SESSION_DIR/tmp"
  export TMPDIR=$BRIMLET_SESSION_DIR/tmp
  BRIMLET_XVFB_PID="" BRIMLET_XVFB_START="" BRIMLET_WINE_PREFIX=""
  if [ "${1:-}" = "--display-of-user" ] && [ -n "${DISPLAY:-}" ]; then
    # HOME moves below: X clients must keep finding the user's cookie, which XAUTHORITY names or else ~/.Xauthority.
    export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
    brimlet_check_display || return 1
  else
    exec 3>"$BRIMLET_SESSION_DIR/display"
    # In a session of its own it outlives the Wine programs that a Ctrl+C ends (see brimlet_in_group).
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$BRIMLET_SESSION_DIR/xvfb.log" 2>&1 &
    BRIMLET_XVFB_PID=$!
    BRIMLET_XVFB_START=$(brimlet_start_time $!)
    exec 3>&-
    local tries=0
    until [ -s "$BRIMLET_SESSION_DIR/display" ]; do
      tries=$((tries + 1))
      if [ $tries -gt 100 ] || ! kill -0 "$BRIMLET_XVFB_PID" 2>/dev/null; then
        echo "Xvfb did not start:" >&2; cat "$BRIMLET_SESSION_DIR/xvfb.log" >&2; return 1
      fi
      sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$BRIMLET_SESSION_DIR/display")"
  fi
  export WINEPREFIX="$BRIMLET_SESSION_DIR/prefix"
  # scripts/wine-exec runs programs only in this prefix.
  export BRIMLET_WINE_PREFIX=$WINEPREFIX
  export WINEARCH=win64 WINEDEBUG=-all
  # Wine spells Unix file names in the locale's character set: under a bare POSIX locale (a fresh machine)
  # names outside ASCII, such as the clip fixtures', could not be made at all.
  [ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export HOME="$BRIMLET_SESSION_DIR/home" XDG_CACHE_HOME="$BRIMLET_SESSION_DIR/home/.cache"
  mkdir -p "$HOME"
  # A persistent server keeps Wine's services running, so each test program starts in a fraction of a
  # second; they start here with their output closed, so no test's output pipe stays held by them. The server
  # puts itself in a session of its own: a Ctrl+C does not reach it.
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1 </dev/null
  brimlet_in_group wineboot -i >/dev/null 2>&1 </dev/null || { echo "wineboot -i failed ($?)" >&2; return 1; }
  # Without a window manager every hide of a managed window stalls 2 s; a crash dialog would hang a run.
  cat >"$BRIMLET_SESSION_DIR/session.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
  brimlet_in_group "$BRIMLET_WINE_EXEC" regedit /S "$BRIMLET_SESSION_DIR/session.reg" >/dev/null 2>&1 </dev/null ||
    { echo "regedit of the session settings failed ($?)" >&2; return 1; }
  brimlet_keep_desktop
}

# Wine ends the desktop's process one second after the desktop's last program has gone; the next program starts
# it again, waits up to 10 s for it, and it inherits that program's output, which it then holds open as long as
# the desktop is in use: a test's output never ends. A program that waits for ever keeps the desktop in use for the
# whole session: cmd's pause on a pipe of its own, which never ends (the server's end kills it).
brimlet_keep_desktop() {
  mkfifo "$BRIMLET_SESSION_DIR/desktop-keeper" || return 1
  setsid wine cmd /c pause <>"$BRIMLET_SESSION_DIR/desktop-keeper" >/dev/null 2>&1 &
  # Disowned, its end by the server's end is not reported as "Killed".
  disown $!
}

# Wine would otherwise fail on a display it cannot open only after seconds, and silently.
brimlet_check_display() {
  local reason
  xdpyinfo >/dev/null 2>"$BRIMLET_SESSION_DIR/display.err" && return 0
  reason=$(grep -v '^xdpyinfo:' "$BRIMLET_SESSION_DIR/display.err" | grep -m1 . || true)
  if [ -z "$reason" ]; then
    echo "Cannot open display $DISPLAY: no X server answers on that display" >&2
  elif [ ! -e "$XAUTHORITY" ]; then
    echo "Cannot open display $DISPLAY ($reason): the X cookie file $XAUTHORITY does not exist" >&2
  else
    echo "Cannot open display $DISPLAY ($reason) with the X cookie file $XAUTHORITY" >&2
  fi
  return 1
}

# Wine's server leaves its folder (with an empty lock file) behind. The folder is named after the prefix's device
# and inode; Debian's Wine puts it in /run/user/UID/wine when /run/user/UID exists, else in a wine-XXXXXX folder
# of TMPDIR made for this prefix alone, whose name the prefix's file "wineserver" holds.
#   brimlet_remove_wine_server_dir PREFIX
brimlet_remove_wine_server_dir() {
  local prefix=$1 device inode serverDir tmpDir
  [ -d "$prefix" ] || return 0
  read -r device inode < <(stat -c '%d %i' "$prefix")
  serverDir=$(printf 'server-%x-%x' "$device" "$inode")
  if [ -d "/run/user/$(id -u)" ]; then
    rm -rf "/run/user/$(id -u)/wine/$serverDir"
  elif tmpDir=$(cat "$prefix/wineserver" 2>/dev/null) && [[ $tmpDir == wine-?????? ]]; then
    rm -rf "${TMPDIR:-/tmp}/$tmpDir/$serverDir"
    rmdir "${TMPDIR:-/tmp}/$tmpDir" 2>/dev/null || true
  fi
}

# A test that mounts a volume in the session unmounts it itself; killed at the end of its grace, it cannot. Mount
# points are listed with blanks as octal escapes; the last mounted goes first.
brimlet_unmount_below() {
  local dir=$1 mountPoint
  while read -r _ mountPoint _; do
    mountPoint=$(printf '%b' "$mountPoint")
    [[ $mountPoint != "$dir"/* ]] || umount -l "$mountPoint" 2>/dev/null || true
  done < <(tac /proc/mounts)
}

# The command's step that uses the session (ctest, a Wine program) has ended before this: brimlet_exit.
brimlet_wine_stop() {
  [ -n "${BRIMLET_SESSION_DIR:-}" ] || return 0
  # Runs from traps under set -e: no step may cut the rest short, and a start that failed before the prefix
  # was set must not reach the user's own default prefix. The kill returns once the server has gone.
  if [ -n "${BRIMLET_WINE_PREFIX:-}" ]; then
    WINEPREFIX=$BRIMLET_WINE_PREFIX wineserver -k >/dev/null 2>&1 || true
  fi
  # The server ends only its clients: not a program that was starting as it went (the desktop's keeper, just after
  # the start), which then starts a server of its own (one that waiting for the server would wait on for ever), nor
  # what a test's own commands started. Xvfb goes after the programs that draw on it.
  brimlet_end_session_processes "$BRIMLET_SESSION_DIR" "${BRIMLET_XVFB_PID:-}"
  if [ -n "${BRIMLET_XVFB_PID:-}" ]; then
    ! brimlet_process_is "$BRIMLET_XVFB_PID" "$BRIMLET_XVFB_START" || kill "$BRIMLET_XVFB_PID" 2>/dev/null || true
    wait "$BRIMLET_XVFB_PID" 2>/dev/null || true
  fi
  brimlet_remove_session_dir "$BRIMLET_SESSION_DIR"
  BRIMLET_SESSION_DIR="" BRIMLET_WINE_PREFIX="" BRIMLET_XVFB_PID="" BRIMLET_XVFB_START=""
}

# Once nothing of the session runs.
brimlet_remove_session_dir() {
  brimlet_remove_wine_server_dir "$1/prefix" || true
  brimlet_unmount_below "$1"
  rm -rf "$1"
}

# A command that was killed (KILL, or by the kernel when memory ran out) could not end its session. Only folders
# that this user's commands made, with the owner file they write, count.
brimlet_end_stale_sessions() {
  local dir pid start name
  for dir in "${TMPDIR:-/tmp}"/brimlet-wine.??????; do
    [ -d "$dir" ] && [ ! -L "$dir" ] && [ -O "$dir" ] && [ -f "$dir/owner" ] || continue
    read -r pid start name <"$dir/owner" || continue
    ! brimlet_process_is "$pid" "$start" || continue
    brimlet_end_session_processes "$dir"
    brimlet_remove_session_dir "$dir"
    echo "$(basename "$0"): ended the Wine session $dir of $name (pid $pid), which was gone" >&2
  done
}

# brimlet_end_session_processes DIR [SPARED]: TERM to every process of the session in DIR but the one of pid
# SPARED, then KILL to those of them that are left after 5 s, and a moment for those to go.
brimlet_end_session_processes() {
  local processes deadline
  processes=$(brimlet_session_processes "$@")
  [ -n "$processes" ] || return 0
  kill -TERM $processes 2>/dev/null || true
  deadline=$((SECONDS + 5))
  while processes=$(brimlet_session_processes "$@") && [ -n "$processes" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.2
  done
  [ -n "$processes" ] || return 0
  # Listed again just before: a pid that ended since may be another process's by now.
  kill -KILL $processes 2>/dev/null || true
  deadline=$((SECONDS + 2))
  while [ -n "$(brimlet_session_processes "$@")" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
}

# brimlet_session_processes DIR [SPARED]: the processes of the session in DIR. Each inherited the folder (the
# server, Xvfb and Wine's programs among them) or has its temporary folder inside it. A command that a process of
# the session started inherits the folder too: never this command, its callers or its own subshells. grep runs
# with no environment, so that it does not list itself.
brimlet_session_processes() {
  local dir spared=${2:-} file pid
  dir=$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')
  while read -r file; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$spared" ] || brimlet_is_kin "$pid" || echo "$pid"
  done < <(env -i PATH="$PATH" grep -lszxE "BRIMLET_SESSION_DIR=$dir|TMPDIR=$dir/.*" /proc/[0-9]*/environ)
}

# Whether process $1 is this command, one of its callers, or a subshell of it (a fork, which runs on as the same
# program with the same command line), or of one.
brimlet_is_kin() {
  local pid=$1 own=() line=()
  mapfile -d '' -t own <"/proc/$$/cmdline"
  while [ "$pid" != "$$" ] && [ "/proc/$pid/exe" -ef "/proc/$$/exe" ] &&
        mapfile -d '' -t line 2>/dev/null <"/proc/$pid/cmdline" && [ "${line[*]}" = "${own[*]}" ]; do
    pid=$(brimlet_stat_field "$pid" 2)
  done
  [ "$pid" != "$$" ] || return 0
  pid=$$
  while pid=$(brimlet_stat_field "$pid" 2) && [ "${pid:-0}" -gt 0 ]; do
    [ "$pid" != "$1" ] || return 0
  done
  return 1
}
