#!/bin/sh
# Inside the test command's Wine session the desktop's process is the one the session started, for the whole run.
# Were it to end when the desktop falls idle, the next test program that uses the desktop would start a new one,
# wait up to 10 s for it, and pass it its output, which the new one holds open as long as other programs use the
# desktop: ctest would wait for that ended test until its time-out.
#   wine_desktop_test.sh WINE_EXEC
# Outside the session wine-exec refuses with its one line, which ctest reports as a skip.
set -u
wineExec=$1
# A program that uses the desktop, as a test would; were the desktop's process gone, this would start a new one.
"$wineExec" rundll32.exe user32.dll,GetDesktopWindow >/dev/null || exit

desktopProcesses() {  # the pids of this session's desktop processes, one ending and its successor among them
  for dir in /proc/[0-9]*; do
    case $(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null) in
      *explorer.exe\ /desktop*) ;;
      *) continue ;;
    esac
    if tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      printf '%s ' "${dir#/proc/}"
    fi
  done
}

# Every program of this run shares the run's session id; the session's own programs were started apart from it.
startedByTheRun() {  # startedByTheRun PID
  [ "$(ps -o sid= -p "$1")" = "$(ps -o sid= -p $$)" ]
}

desktop=$(desktopProcesses)
if [ -z "$desktop" ]; then
  echo "FAIL: no desktop process in the session of $WINEPREFIX"
  exit 1
fi
# The server gives a desktop up one second after its last program has gone, and the next program then gets a new
# one. This test runs alone: nothing but the session can keep the desktop in use meanwhile.
sleep 3
"$wineExec" rundll32.exe user32.dll,GetDesktopWindow >/dev/null || exit
now=$(desktopProcesses)
for pid in $desktop $now; do
  if startedByTheRun "$pid"; then
    echo "FAIL: the desktop process $pid was started by a program of this run; its error output goes to" \
         "$(readlink "/proc/$pid/fd/2")"
    exit 1
  fi
done
if [ "$now" != "$desktop" ]; then
  echo "FAIL: the desktop processes ${desktop}became ${now:-none }after 3 idle seconds"
  exit 1
fi
echo "ok: the desktop process ${desktop}is the session's own and outlives 3 idle seconds"
