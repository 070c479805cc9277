# Sourced by setup.sh: how a command's steps run and how the command ends, whatever ends it.
#   brimlet_in_group COMMAND...     runs COMMAND in a session (process group) of its own and waits for it
#   brimlet_start_group COMMAND...  starts it so, without waiting; brimlet_wait_group waits for it
#   brimlet_end_group               ends the last such group, every process of it
#   brimlet_start_time PID          when that process started; brimlet_process_is PID START: whether it still runs
#   brimlet_stat_field PID N        a field of that process's stat (2: its parent)
#   brimlet_teardown STEP...        the functions that the command's end runs, in order, after that group has ended
# Sourcing it makes INT, TERM, HUP and PIPE (a write to an output whose reader has gone) end the command with the
# status of a death by that signal, through its EXIT trap, which runs every teardown step even when one fails (a
# write to a closed output, say), and ends with the status of a signal that came during the teardown.

# A signal ends the command through exit: its EXIT trap's teardown runs, and the status tells the signal.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 141' PIPE
BRIMLET_GROUP=""
BRIMLET_TEARDOWN=()

# A long step (the build, ctest, a Wine program) runs in a session of its own. A Ctrl+C in the terminal reaches only
# the command, whose teardown ends the step before what the step uses (Wine before Xvfb: a Wine program that
# outlived Xvfb prints "X connection broken"), and a signal to the command's pid alone ends the step as well. The
# wait, unlike a foreground command, yields to the signal at once. Without job control the background child is no
# group leader, so setsid keeps its pid. The group is remembered after its leader ends: what the leader left in it
# (the tests of a ctest that a signal ended) goes at the command's end.
brimlet_start_group() {
  setsid "$@" &
  BRIMLET_GROUP=$!
}

brimlet_wait_group() { wait "$BRIMLET_GROUP"; }

brimlet_in_group() {
  brimlet_start_group "$@"
  brimlet_wait_group
}

# Whether a process of group $1 lives; a zombie does not count: it has ended, and only its parent's wait is missing.
brimlet_group_lives() {
  local group=$1 stat fields state
  for stat in /proc/[0-9]*/stat; do
    read -r fields 2>/dev/null <"$stat" || continue
    # After the name in parentheses: the state, the parent and the group.
    fields=${fields##*) }
    read -r state _ fields <<<"$fields"
    [ "${fields%% *}" != "$group" ] || [ "$state" = Z ] || return 0
  done
  return 1
}

# Once every process of a group has ended, its number may be given to another group: a signal goes to it only while
# a process of it lives (which keeps the number taken).
#   brimlet_signal_group SIGNAL GROUP
brimlet_signal_group() {
  brimlet_group_lives "$2" && kill -"$1" -- "-$2" 2>/dev/null
}

# TERM to the whole group, which may still clean up (a test unmounts its volume, through Wine): up to 10 s, then
# KILL. The command's teardown comes only after, so that nothing of the group outlives the session it uses.
brimlet_end_group() {
  local group=$BRIMLET_GROUP deadline
  [ -n "$group" ] || return 0
  BRIMLET_GROUP=""
  brimlet_signal_group TERM "$group" || return 0
  # A stopped process acts on the TERM only once it goes on.
  brimlet_signal_group CONT "$group" || true
  deadline=$((SECONDS + 10))
  while brimlet_group_lives "$group" && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  brimlet_signal_group KILL "$group" || true
  wait "$group" 2>/dev/null || true
}

# brimlet_stat_field PID N: the Nth field of the process's stat after its name in parentheses, which may hold blanks
# (2: its parent; 20: when it started); empty when none runs.
brimlet_stat_field() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  fields=(${stat##*) })
  echo "${fields[$2 - 1]}"
}

# brimlet_start_time PID: when the process started (in clock ticks since boot), to tell it from a later one of
# the same pid; empty when none runs.
brimlet_start_time() { brimlet_stat_field "$1" 20; }

# brimlet_process_is PID START: whether that process still runs.
brimlet_process_is() {
  [ -n "$1" ] && [ -n "$2" ] && [ "$(brimlet_start_time "$1")" = "$2" ]
}

brimlet_teardown() { BRIMLET_TEARDOWN=("$@"); }

# The EXIT trap. A signal now must not cut the teardown short, but the status still tells it. Each step runs
# whatever the one before did: under set -e a failed write would otherwise skip the rest. A write to a closed
# output only fails: the status stays what it would have been.
brimlet_exit() {
  local signalled="" step
  trap 'signalled=129' HUP
  trap 'signalled=130' INT
  trap 'signalled=143' TERM
  trap : PIPE
  brimlet_end_group
  for step in "${BRIMLET_TEARDOWN[@]}"; do
    "$step" || true
  done
  [ -z "$signalled" ] || exit "$signalled"
}
trap brimlet_exit EXIT
