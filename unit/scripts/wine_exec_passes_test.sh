#!/bin/sh
# scripts/wine-exec inside a session passes on what the program does, as running wine itself would: its exit code
# or the signal that ended it, and its output, whole lines of each stream in their order where ctest merges the two;
# the signals sent to wine-exec reach the program, at any moment, and end wine-exec too, whatever the program's exit
# code, but never, once the program ended, the process that may have its pid by then; and what the program left
# running ends with it, also when it holds the output.
# wine is a stand-in that does what the first argument says.
#   wine_exec_passes_test.sh WINE_EXEC CTEST
set -u
wineExec=$1 ctest=$2
. "$(dirname "$0")/scratch.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir -p "$scratch/bin" "$scratch/session/prefix"
cat >"$scratch/bin/wine" <<EOF
#!/bin/sh
case \$1 in
  exit) exit "\$2" ;;
  killed) kill -"\$2" \$\$ ;;
  waits) for signal in TERM INT HUP; do trap "echo \$signal >'$scratch/got'; exit \$2" \$signal; done
         : >"$scratch/waiting"; while :; do sleep 0.1; done ;;
  window) sleep 1 >/dev/null 2>&1; : >"\$2" ;;
  in-turn) i=0; while [ \$i -lt 200 ]; do echo "out \$i"; echo "err \$i" >&2; i=\$((i + 1)); done; exit 1 ;;
  leaves) if [ "\$2" = holding ]; then (sleep 300 & echo \$! >"$scratch/left")
          else (sleep 300 >/dev/null 2>&1 & echo \$! >"$scratch/left"); fi ;;
  hands-over) echo \$\$ >"$scratch/program"; until [ -e "$scratch/holding" ]; do sleep 0.05; done ;;
esac
EOF
chmod +x "$scratch/bin/wine"
export PATH="$scratch/bin:$PATH" BRIMLET_WINE_PREFIX="$scratch/session/prefix" WINEPREFIX="$scratch/session/prefix"

# What ended a command: "exit N" or "signal N" (a shell reports both as a status above 128 alike).
ended_by() { perl -e 'system { $ARGV[0] } @ARGV; print $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8)' "$@"; }

# program arguments | how wine-exec ends
cases="exit 0|exit 0
exit 1|exit 1
exit 3|exit 3
exit 255|exit 255
killed TERM|signal 15
killed KILL|signal 9"
while IFS='|' read -r arguments expected; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  ended=$(ended_by "$wineExec" $arguments 2>&1)
  [ "$ended" = "$expected" ] && echo "ok: a program that ends by $arguments" ||
    fail "a program that ends by $arguments: wine-exec's $ended, not $expected"
done <<EOF_CASES
$cases
EOF_CASES

# Waits, up to 10 s, until the command succeeds.
waits_for() {
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || return 1
    sleep 0.1
  done
}

# signal to wine-exec | the program's exit code when it gets it | how wine-exec ends
signals="TERM|7|signal 15
INT|7|signal 2
HUP|7|signal 1
INT|0|signal 2"
while IFS='|' read -r signal code expected; do
  rm -f "$scratch/got" "$scratch/waiting" "$scratch/pid"
  # INT must reach it: a background job of sh starts with INT ignored. sh notes wine-exec's pid, which it becomes.
  # shellcheck disable=SC2016 # expanded by that sh
  ended_by sh -c 'echo $$ >"$0"; exec "$@"' "$scratch/pid" env --default-signal=INT "$wineExec" waits "$code" \
    >"$scratch/ended" 2>&1 &
  if ! waits_for test -e "$scratch/waiting"; then
    fail "$signal: the program did not start"; kill -KILL "$(cat "$scratch/pid")"; wait
  else
    kill -"$signal" "$(cat "$scratch/pid")"
    wait
    got=$(cat "$scratch/got" 2>/dev/null) ended=$(cat "$scratch/ended")
    if [ "$got" != "$signal" ] || [ "$ended" != "$expected" ]; then
      fail "$signal to wine-exec, the program exits $code on it: it got \"$got\", wine-exec's $ended, not $expected"
    else
      echo "ok: $signal to wine-exec reaches the program, which exits $code on it, and wine-exec ends by $expected"
    fi
  fi
done <<EOF_SIGNALS
$signals
EOF_SIGNALS

# A signal at the start: before wine-exec set its handlers, between that and the program's start, or after. Each try
# must end by the signal, and its program must not run to its end: it got the signal, or never started. Half the
# tries come at moments spread over wine-exec's first 30 ms; half as soon as it catches the signals (its SigCgt in
# /proc), when it has yet to start the program: a moment that a spread over 30 ms rarely meets on an idle machine.
# 10 tries at once.
tries=300
wrong=$(perl -e '
  my ($wineExec, $tries, $ran) = @ARGV;
  # Whether the process catches TERM, or has ended.
  sub catches { open my $status, "<", "/proc/$_[0]/status" or return 1; local $/; my $text = <$status>;
                return $text =~ /^State:\s*Z/m || hex(($text =~ /^SigCgt:\s*(\w+)/m)[0]) & 1 << 14 }
  my @signals = ([TERM => 15], [INT => 2], [HUP => 1]);
  $SIG{$_} = "DEFAULT" for qw(TERM INT HUP);
  $| = 1;
  my $running = 0;
  for my $try (0 .. $tries - 1) {
    $running-- if $running == 10 && wait;
    my ($signal, $number) = @{$signals[$try % 3]};
    my $delay = $try % 2 ? -1 : 0.030 * ($try * 7 % $tries) / $tries;
    my $sender = fork // die "fork: $!\n";
    $running++, next if $sender;
    my $pid = fork // die "fork: $!\n";
    if (!$pid) { exec { $wineExec } $wineExec, "window", "$ran.$try"; exit 127 }
    if ($delay < 0) { 1 until catches($pid) } else { select undef, undef, undef, $delay }
    kill $signal => $pid;
    waitpid $pid, 0;
    my $ended = $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8);
    my $moment = $delay < 0 ? "as it caught it" : sprintf("%.1f ms after its start", 1000 * $delay);
    print "$signal $moment: wine-exec ended by $ended", -e "$ran.$try" ? ", the program ran to its end\n" : "\n"
      if $ended ne "signal $number" || -e "$ran.$try";
    exit 0;
  }
  1 while wait > 0;
' "$wineExec" $tries "$scratch/ran")
if [ -n "$wrong" ]; then
  fail "a signal at the program's start: $(echo "$wrong" | wc -l) of $tries tries went wrong, first of them:"
  echo "$wrong" | head -n 5
else
  echo "ok: a signal at the program's start ends it and wine-exec, $tries tries"
fi

# ctest reads both streams of a test through one pipe: a line of one stream must never be cut by the other.
mkdir "$scratch/ctest"
echo "add_test(in-turn [==[$wineExec]==] in-turn)" >"$scratch/ctest/CTestTestfile.cmake"
torn=0 run=0
while [ $run -lt 20 ]; do
  run=$((run + 1))
  (cd "$scratch/ctest" && "$ctest" --output-on-failure >"$scratch/out" 2>&1)
  # The program's lines, as ctest shows them between its own.
  sed -n '/in-turn \.*\*\*\*Failed/,/^$/p' "$scratch/out" | sed '1d;$d' >"$scratch/lines"
  for stream in out err; do
    i=0
    while [ $i -lt 200 ]; do echo "$stream $i"; i=$((i + 1)); done >"$scratch/expected"
    if ! grep "^$stream " "$scratch/lines" | cmp -s "$scratch/expected" -; then
      torn=$((torn + 1)); cp "$scratch/out" "$scratch/torn"
    fi
  done
  grep -qvE '^(out|err) [0-9]+$' "$scratch/lines" && { torn=$((torn + 1)); cp "$scratch/out" "$scratch/torn"; }
done
if [ $torn -ne 0 ]; then
  fail "output of two streams in turn, through ctest: torn or out of order $torn times in 20 runs, last:"
  grep -vE '^(out|err) [0-9]+$' "$scratch/torn" | head -n 20
else
  echo "ok: output of two streams in turn reaches ctest whole, 20 times"
fi

# A process that the program left running, holding the output or not, ends with wine-exec, which does not wait for
# it: the stand-in's is a sleep of 300 s, started as Wine starts every Windows program, through a double fork.
for holds in holding quiet; do
  name="holding the output"
  [ $holds = holding ] || name="not holding it"
  rm -f "$scratch/left"
  "$wineExec" leaves $holds >"$scratch/out" 2>&1
  if [ ! -s "$scratch/left" ]; then
    fail "a process left, $name: the stand-in did not start it"
  elif kill -0 "$(cat "$scratch/left")" 2>/dev/null; then
    fail "a process left, $name: it runs on after wine-exec"; kill "$(cat "$scratch/left")"
  else
    echo "ok: a process left, $name, ends with wine-exec"
  fi
done

# A signal after the program ended goes to no one: its pid may be another process's by then. Here it is. A process
# outside wine-exec takes hold of the program's output and writes to it now and then, which keeps wine-exec passing
# it on after the program ended; then a process of the test's own takes the program's pid (ns_last_pid, root only),
# and wine-exec gets TERM. That process must end as it would have: a sleep of 3 s, to its end.
if [ "$(id -u)" -ne 0 ]; then
  echo "skip: a signal after the program ended: giving its pid to another process needs root"
else
  rm -f "$scratch/program" "$scratch/holding" "$scratch/done" "$scratch/taken" "$scratch/taker"
  # shellcheck disable=SC2016 # $$ is the inner shell's, which becomes wine-exec
  ended_by sh -c 'echo $$ >"$0"; exec "$@"' "$scratch/pid" "$wineExec" hands-over >"$scratch/ended" 2>&1 &
  if ! waits_for test -s "$scratch/program"; then
    fail "a signal after the program ended: the program did not start"
  else
    program=$(cat "$scratch/program")
    perl -e 'open(my $output, ">", "/proc/$ARGV[0]/fd/1") or die "holder: $!\n"; open my $mark, ">", $ARGV[1];
             until (-e $ARGV[2]) { syswrite $output, "held\n"; select undef, undef, undef, 0.2 }' \
      "$program" "$scratch/holding" "$scratch/done" &
    if ! waits_for sh -c '! test -e "/proc/$0"' "$program"; then
      fail "a signal after the program ended: the program did not end"
    else
      perl -e 'my ($pid, $taken, $taker) = @ARGV;
               for (1 .. 50) {
                 open my $last, ">", "/proc/sys/kernel/ns_last_pid" or last; print $last $pid - 1; close $last or last;
                 my $child = fork // die "fork: $!\n";
                 exec "sleep", "3" unless $child;
                 if ($child != $pid) { kill KILL => $child; waitpid $child, 0; next }
                 open my $mark, ">", $taker; close $mark;
                 waitpid $child, 0;
                 open my $out, ">", $taken; print $out $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8);
                 exit 0;
               }
               exit 1' "$program" "$scratch/taken" "$scratch/taker" &
      taker=$!
      if ! waits_for test -e "$scratch/taker"; then
        echo "skip: a signal after the program ended: its pid could not be given to another process"
      else
        kill -TERM "$(cat "$scratch/pid")"
        : >"$scratch/done"
        if ! waits_for test -s "$scratch/taken"; then
          fail "a signal after the program ended: the process with its pid did not end"
        elif [ "$(cat "$scratch/taken")" != "exit 0" ]; then
          fail "a signal after the program ended reached the process that has its pid now: $(cat "$scratch/taken")"
        else
          echo "ok: a signal after the program ended does not reach the process that has its pid now"
        fi
      fi
      wait "$taker"
    fi
  fi
  : >"$scratch/done"
  wait
fi
exit $failures
