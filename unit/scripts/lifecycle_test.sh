#!/bin/sh
# How a command ends (scripts/lifecycle.sh): every teardown step runs whatever becomes of the command's output, and
# the command's status stays the one it would have had; a step's group gets a signal only while a process of it
# lives, since once they have all ended its number may be given to another group.
#   lifecycle_test.sh SCRIPTS_DIR
set -u
scripts=$1
. "$(dirname "$0")/scratch.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A command whose first teardown step writes and whose second makes a file; it ends with $STATUS.
cat >"$scratch/steps.sh" <<EOF_STEPS
set -euo pipefail
. "$scripts/lifecycle.sh"
says() { echo "tearing down"; }
makes() { : >"$scratch/made"; }
brimlet_teardown says makes
exit "\$STATUS"
EOF_STEPS
# Runs a command with its output on a pipe whose reader has gone, as after "| head" or a closed terminal.
closed() { perl -e 'pipe(my $read, my $write); close $read; open STDOUT, ">&", $write; exec @ARGV' "$@"; }
full() { "$@" >/dev/full; }

# output | status
cases="closed|0
closed|3
full|0
full|3"
while IFS='|' read -r output status; do
  rm -f "$scratch/made"
  STATUS=$status
  export STATUS
  "$output" bash "$scratch/steps.sh" 2>/dev/null
  ended=$?
  made=no
  [ ! -e "$scratch/made" ] || made=yes
  if [ $ended -ne "$status" ] || [ $made = no ]; then
    fail "a command ending with $status, its output $output: exit $ended; the step after the write ran: $made"
  else
    echo "ok: a command ending with $status, its output $output, runs every step"
  fi
done <<EOF_CASES
$cases
EOF_CASES

# The command logs each signal that it sends; its step's group has ended, or lives, at the command's end.
for group in ended lives; do
  rm -f "$scratch/signals"
  step=true
  [ $group = ended ] || step="sleep 30"
  cat >"$scratch/group.sh" <<EOF_GROUP
. "$scripts/lifecycle.sh"
kill() { echo "\$*" >>"$scratch/signals"; builtin kill "\$@"; }
brimlet_start_group $step
sleep 0.5
EOF_GROUP
  bash "$scratch/group.sh"
  if [ $group = ended ] && [ -s "$scratch/signals" ]; then
    fail "a step's group whose processes have all ended got: $(tr '\n' ' ' <"$scratch/signals")"
  elif [ $group = lives ] && ! grep -q '^-TERM -- -[0-9]' "$scratch/signals" 2>/dev/null; then
    fail "a step's group that still lives got no TERM at the command's end"
  else
    echo "ok: a step's group that $group gets $([ $group = ended ] && echo no signal || echo TERM)"
  fi
done
exit $failures
