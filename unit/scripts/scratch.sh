# shellcheck shell=sh
# Sourced by the script tests: $scratch, a folder of their own in the temporary folder, removed when the test ends,
# also by a signal: ctest's at a time-out, the test command's TERM when Ctrl+C interrupts it, a closed terminal's HUP.
# sh runs the EXIT trap on an exit only, so each signal's trap exits, with the status of a death by that signal. The
# traps come first: a signal right after the folder is made still removes it.
scratch=""
trap '[ -z "$scratch" ] || rm -rf "$scratch"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# A reader gone (ctest, ended by a signal) must not end it before its clean-up: the shell's own report of a
# child that a signal ended would otherwise kill it.
trap 'exit 141' PIPE
scratch=$(mktemp -d) || exit 1
