#!/bin/sh
# Runs a Windows program while the local application data folder of the test session's Wine prefix is a small
# tmpfs of its own, with the data folder in it filled to the last byte by a file "filler". The tmpfs is not the
# data folder itself: Wine reports a mount point as a reparse point, which the recorder refuses as its data folder.
#   full_volume.sh WINE_EXEC PROGRAM [ARGUMENTS...]
# Mounting needs root (as in this project's test runs and CI); where it is refused the test is skipped (77).
set -u
wineExec=$1
shift
# Refuses, before anything is mounted, where there is no private test session.
"$wineExec" --version >/dev/null || exit
private=$(mktemp -d "$WINEPREFIX/drive_c/full-volume.XXXXXX") || exit 1
volume="$private/Local"
shellFolders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
mounted=0 redirected=0

# The volume goes first: putting the folder back starts a Wine program, which an interrupted run may not wait for.
restore() {
  # A lazy unmount still detaches the volume when a Wine process is slow to let go of it.
  [ $mounted = 1 ] && { umount "$volume" 2>/dev/null || umount -l "$volume"; }
  [ $redirected = 1 ] && "$wineExec" regedit /S "$private/shell-folders.reg" >/dev/null 2>&1
  rm -rf "$private"
}
trap restore EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# A reader gone (ctest, ended by a signal) must not end it before its clean-up: the shell's own report of a
# child that a signal ended would otherwise kill it.
trap 'exit 141' PIPE

mkdir "$volume"
if ! mount -t tmpfs -o size=64k,mode=0755 brimlet-full-volume "$volume" 2>"$private/refusal"; then
  echo "SKIP: cannot mount a small tmpfs as $(id -un): $(cat "$private/refusal")"
  exit 77
fi
mounted=1
mkdir "$volume/Orvanto Brimlet"
dd if=/dev/zero of="$volume/Orvanto Brimlet/filler" bs=4096 2>/dev/null # ends at the end of the volume

"$wineExec" reg export "$shellFolders" "$private/shell-folders.reg" /y >/dev/null 2>&1 || exit 1
redirected=1
"$wineExec" reg add "$shellFolders" /v "Local AppData" /t REG_EXPAND_SZ /d "C:\\${private##*/}\\Local" /f >/dev/null 2>&1 ||
  exit 1
"$wineExec" "$@"
