#!/bin/bash
# kpap.exe on Wine's COM1 against the simulated pager, driven by the command
# line: service mode on, read, write with its read-back verification, read
# again, service mode off. The same commands go from the native kpap to a
# second simulated pager started alike; after every command both pagers'
# memories, the files read and the exit statuses must agree byte for byte,
# and the write must have reached the pager's memory. Then the settings
# screens in Wine's console (under tmux): keys from console events, the
# screen buffer's glyphs, F5 on the same COM1, a save as COM1 refused, and
# Ctrl-B ending a wait for a pager that never answers (on COM2); and Ctrl-C
# ending a command that waits for that pager.
#
# Usage: tools/wine-com-test.sh KPAP_EXE KPAP_PAGER_SIM [NATIVE_KPAP]
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
sim=$(realpath "$2")
native=$(realpath "${3:-$(dirname "$sim")/kpap}")
wine_run="$here/tools/wine-run"
: "${WINEPREFIX:=$here/build-windows/wineprefix}"
export WINEPREFIX WINEDEBUG=-all

work=$(mktemp -d /tmp/kpap-wine-com.XXXXXX)
sims=()
passed=0
failed=0

set_port() {
  "$wine_run" reg add 'HKLM\Software\Wine\Ports' /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1
  wineserver -w  # the mapping is made when the next Wine process starts
}

screens="kpap-wine-$$"

cleanup() {
  tmux kill-session -t "$screens" 2>/dev/null
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null; done
  set_port COM1 "$WINEPREFIX/no-such-port"
  set_port COM2 "$WINEPREFIX/no-such-port"
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a simulated pager with its memory in DIR/memory.bin; prints its line.
start_pager() {
  local dir=$1
  shift
  mkdir -p "$dir"
  "$sim" --memory "$dir/memory.bin" --seed 1234 "$@" >"$dir/line" 2>"$dir/sim.log" &
  sims+=($!)
  for _ in $(seq 50); do
    [ -s "$dir/line" ] && break
    sleep 0.1
  done
  head -n 1 "$dir/line"
}

check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok      $what"
  else
    failed=$((failed + 1))
    echo "FAILED  $what"
  fi
}

same_file() {
  if [ ! -e "$1" ] && [ ! -e "$2" ]; then return 0; fi
  cmp "$1" "$2"
}

# Statically linked: every DLL it imports is one of the system's own.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z')
foreign=$(printf '%s\n' $imports | grep -v -x -E 'KERNEL32.DLL|USER32.DLL|ADVAPI32.DLL|MSVCRT.DLL|WINMM.DLL' || true)
echo "kpap.exe imports: $(echo $imports)"
check "kpap.exe needs no DLL beside it" [ -z "$foreign" ]

windows_line=$(start_pager "$work/windows")
native_line=$(start_pager "$work/native")
silent_line=$(start_pager "$work/silent" --fault '*:silent')
if [ -z "$windows_line" ] || [ -z "$native_line" ] || [ -z "$silent_line" ]; then
  echo "wine-com-test: the simulated pager did not start" >&2
  exit 1
fi
set_port COM1 "$windows_line"
set_port COM2 "$silent_line"
echo "Wine COM1 is $windows_line; the native run uses $native_line"

# One command on both sides. Files named with @ are put in each side's own
# directory; the Windows side sees its directory through Wine's Z: drive.
step=0
run_both() {
  step=$((step + 1))
  local args_windows=() args_native=()
  local unix_dir="$work/windows/"
  local windows_dir="Z:${unix_dir//\//\\}"
  for a in "$@"; do
    args_windows+=("${a//@/$windows_dir}")
    args_native+=("${a//@/$work/native/}")
  done
  "$wine_run" "$exe" "${args_windows[@]}" -p COM1 >"$work/windows/out.$step" 2>"$work/windows/err.$step" </dev/null
  local windows_status=$?
  "$native" "${args_native[@]}" -p "$native_line" >"$work/native/out.$step" 2>"$work/native/err.$step" </dev/null
  local native_status=$?
  echo "--- kpap.exe $* -p COM1: exit $windows_status"
  tr -d '\r' <"$work/windows/out.$step" | sed 's/^/    /'
  tr -d '\r' <"$work/windows/err.$step" | sed 's/^/    /'
  check "$*: exit status as native ($native_status)" [ "$windows_status" -eq "$native_status" ]
  check "$*: succeeded" [ "$windows_status" -eq 0 ]
  check "$*: pager memory as native, byte for byte" same_file "$work/windows/memory.bin" "$work/native/memory.bin"
}

run_both service on
run_both read -o @read-before.cfg
check "read: the file as native, byte for byte" same_file "$work/windows/read-before.cfg" "$work/native/read-before.cfg"
# Capcodes of the frame (capcode mod 8) the other addresses have, as the frame check requires.
run_both write @read-before.cfg --set capcode_a=1234567 --set capcode_b=1000007
check "write: the pager stored the banks" [ -s "$work/windows/memory.bin" ]
run_both read -o @read-after.cfg
check "read after write: the file as native, byte for byte" same_file "$work/windows/read-after.cfg" "$work/native/read-after.cfg"
check "read after write: the settings changed" bash -c "! cmp -s '$work/windows/read-before.cfg' '$work/windows/read-after.cfg'"
"$native" show "$work/windows/read-after.cfg" >"$work/shown" 2>&1
check "read after write: capcode A is 1234567" grep -q 1234567 "$work/shown"
check "read after write: capcode B is 1000007" grep -q 1000007 "$work/shown"
run_both service off

# ---- A bench of two stations on COM3 and COM4 ----
bench_one=$(start_pager "$work/bench-one")
bench_two=$(start_pager "$work/bench-two")
set_port COM3 "$bench_one"
set_port COM4 "$bench_two"
printf 'capcode_a,user_name\r\n1119,One\r\n1127,Two\r\n' >"$work/bench-plan.csv"
bench_plan="Z:${work//\//\\}\\bench-plan.csv"
KPAP_LOG=NUL "$wine_run" "$exe" batch "$bench_plan" --auto -p COM3 -p COM4 >"$work/bench.out" 2>"$work/bench.err" </dev/null &
bench_pid=$!
for _ in $(seq 300); do
  kill -0 "$bench_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$bench_pid" 2>/dev/null
wait "$bench_pid"
bench_status=$?
tr -d '\r' <"$work/bench.err" | sed 's/^/    /'
check "bench: two stations program the plan, status 0" [ "$bench_status" -eq 0 ]
"$native" read -p "$bench_one" --service >"$work/bench-one.shown" 2>&1
"$native" read -p "$bench_two" --service >"$work/bench-two.shown" 2>&1
check "bench: each pager holds a row of its own" bash -c "cat '$work/bench-one.shown' '$work/bench-two.shown' | grep -c -E '1119|1127' | grep -qx 2"
set_port COM3 "$WINEPREFIX/no-such-port"
set_port COM4 "$WINEPREFIX/no-such-port"

# ---- The settings screens in Wine's console ----
screen_text() { tmux capture-pane -t "$screens" -p 2>/dev/null; }
# Waits up to 30 s for text on the screen.
shows() {
  for _ in $(seq 150); do
    screen_text | grep -qF -- "$1" && return 0
    sleep 0.2
  done
  return 1
}
tmux new-session -d -s "$screens" -x 80 -y 25 \
  "cd '$work' && WINEPREFIX='$WINEPREFIX' '$wine_run' '$exe'; echo kpap ended; sleep 60"
check "screens: the title page" shows "Press any key to continue"
tmux send-keys -t "$screens" Enter
check "screens: the first settings page" shows "Pager Settings (1)"
check "screens: PC glyphs as their Unicode characters" shows "▲/▼/PgUp/PgDn"
tmux send-keys -t "$screens" F5
check "screens: F5 reads the capcode written above" shows ": 1234567 (7)"
tmux send-keys -t "$screens" F2
sleep 1
tmux send-keys -t "$screens" COM1 Enter
check "screens: a save as COM1 is refused" shows "a device name, not a file"
tmux send-keys -t "$screens" Enter
sleep 1
tmux send-keys -t "$screens" F7
check "screens: F7 changes to COM2" shows "COM port 2"
tmux send-keys -t "$screens" F5
check "screens: F5 waits for a pager that never answers" shows "<Press Ctrl-B to break.>"
tmux send-keys -t "$screens" C-b
check "screens: Ctrl-B ends the wait" shows "Ctrl-B pressed, function terminated !"
tmux send-keys -t "$screens" Enter
sleep 1
tmux send-keys -t "$screens" Escape
check "screens: Esc ends kpap" shows "kpap ended"
check "screens: nothing was saved" [ ! -e "$work/COM1.cfg" ]
tmux kill-session -t "$screens"

# ---- Ctrl-C ends a command ----
tmux new-session -d -s "$screens" -x 80 -y 25 \
  "cd '$work' && WINEPREFIX='$WINEPREFIX' '$wine_run' '$exe' read -p COM2; echo kpap ended with \$?; sleep 60"
check "command: waits for a pager that never answers" shows "Contacting pager"
tmux send-keys -t "$screens" C-c
check "command: Ctrl-C ends it as interrupted, status 130" shows "kpap ended with 130"
check "command: Ctrl-C is said" shows "kpap: interrupted"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
