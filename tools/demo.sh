#!/bin/sh
# make demo: kpap on this terminal, with a simulated pager on COM1 (in
# operation mode, as a pager comes to the bench: F5 first) and a second one
# on COM2 (already in service mode, with other settings). However kpap ends
# (Esc, a signal to this script, a closed terminal), both simulators are
# stopped and the temporary directory is removed.
#
# KPAP_BUILD_DIR names the build directory (default: build).
set -u
cd "$(dirname "$0")/.." || exit 1
build=${KPAP_BUILD_DIR:-build}
for program in kpap kpap-pager-sim; do
  if [ ! -x "$build/$program" ]; then
    echo "demo: $build/$program is missing; run make first" >&2
    exit 1
  fi
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/kpap-demo.XXXXXX") || exit 1
sims=""
kpap=""

cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$kpap" ]; then
    kill -TERM "$kpap" 2>/dev/null
    wait "$kpap" 2>/dev/null
  fi
  for pid in $sims; do kill -TERM "$pid" 2>/dev/null; done
  for pid in $sims; do wait "$pid" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The second pager's memory: capcode A 2007, its own names, ESID 2456789.
second_pager() {
  printf '\007\002\312\222\000\076\200\014\127\200\030\214\200\030\214\200'
  printf '\377\200\040\212\022\000\000\000\000\000\000\000\263\217\000\000'
  printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
  printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
  printf '  SECOND PAGER     BENCH UNIT   '
  printf '\000\000\000\000\005\000\000\000\000\000\000\000\112\040\152\227'
  printf '\211\147\105\002\021\042\063\104\125\146\000\000\000\000\000\000'
}
second_pager >"$dir/COM2.mem"

# Starts a simulator behind $dir/NAME and waits until its line is there.
start_pager() {
  name=$1
  shift
  "$build/kpap-pager-sim" --link "$dir/$name" "$@" >"$dir/$name.tty" 2>"$dir/$name.log" &
  sims="$sims $!"
  tries=0
  while [ ! -s "$dir/$name.tty" ] || [ ! -L "$dir/$name" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "demo: the simulated pager for $name did not start:" >&2
      cat "$dir/$name.log" >&2
      exit 1
    fi
    sleep 0.05
  done
}
start_pager COM1 --memory "$dir/COM1.mem"
start_pager COM2 --memory "$dir/COM2.mem" --mode service --seed 7

echo "COM1 = simulated pager on $(cat "$dir/COM1.tty") (F5 first), COM2 = a second on $(cat "$dir/COM2.tty")"
sleep 1

# kpap runs in the background of this script only so that a signal to the
# script can still end it: its keyboard is this terminal all the same.
exec 3<&0
KPAP_COM1="$dir/COM1" KPAP_COM2="$dir/COM2" "$build/kpap" <&3 3<&- &
kpap=$!
wait "$kpap"
status=$?
kpap=""
exit "$status"
