#!/bin/bash
# kpap.exe on Wine's COM1 against the simulated pager, driven by the command
# line: service mode on, read, write with its read-back verification, read
# again, service mode off. The same commands go from the native kpap to a
# second simulated pager started alike; after every command both pagers'
# memories, the files read and the exit statuses must agree byte for byte,
# and the write must have reached the pager's memory. Then the settings
# screens in Wine's console (under tmux): keys from console events, the
# screen buffer's glyphs, F5 on the same COM1, a save as COM1 refused,
# Ctrl-B ending a wait for a pager that never answers (on COM2), and the
# notice of a console too small; --ascii's plain glyphs; Ctrl-C ending a
# command that waits for that pager; the port's line settings read back; a
# batch answered through a pipe, then resumed under another spelling of its
# plan's name; three pager images that together hold every byte value read,
# written and read back; a PC character shown in cmd.exe.
# Every process it starts is ended however it ends, and tmux runs on a
# socket of its own.
#
# Usage: tools/wine-com-test.sh KPAP_EXE KPAP_PAGER_SIM [NATIVE_KPAP]
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "$1")
sim=$(realpath "$2")
native=$(realpath "${3:-$(dirname "$sim")/kpap}")
windows_tests=$(dirname "$exe")/tests/windows_tests.exe
wine_run="$here/tools/wine-run"
: "${WINEPREFIX:=$here/build-windows/wineprefix}"
export WINEPREFIX WINEDEBUG=-all

work=$(mktemp -d /tmp/kpap-wine-com.XXXXXX)
declare -A sim_pid  # the simulated pagers running, by their directory
passed=0
failed=0

set_port() {
  "$wine_run" reg add 'HKLM\Software\Wine\Ports' /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1
  wineserver -w  # the mapping is made when the next Wine process starts
}

screens=screens
tmux_socket="kpap-wine-$$"
tmux() { command tmux -L "$tmux_socket" "$@"; }

stop_pager() {
  local pid=${sim_pid[$1]:-}
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  unset "sim_pid[$1]"
}

cleanup() {
  trap - EXIT INT TERM HUP
  tmux kill-server 2>/dev/null
  for dir in "${!sim_pid[@]}"; do stop_pager "$dir"; done
  for port in COM1 COM2 COM3 COM4; do set_port $port "$WINEPREFIX/no-such-port"; done
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Starts a simulated pager with its memory in DIR/memory.bin; its line goes
# into the variable named VAR. Not in a subshell, so that cleanup knows it.
start_pager() {
  local var=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  : >"$dir/line"
  "$sim" --memory "$dir/memory.bin" --seed 1234 "$@" >"$dir/line" 2>"$dir/sim.log" &
  sim_pid[$dir]=$!
  for _ in $(seq 50); do
    [ -s "$dir/line" ] && break
    sleep 0.1
  done
  printf -v "$var" '%s' "$(head -n 1 "$dir/line")"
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
version=$("$native" --version | cut -d' ' -f2)
check "kpap.exe carries its version ($version) for Explorer" bash -c "strings -el '$exe' | grep -qx '$version'"
check "kpap.exe's manifest allows long paths" bash -c "strings '$exe' | grep -q '<longPathAware[^>]*>true<'"

start_pager windows_line "$work/windows"
start_pager native_line "$work/native"
start_pager silent_line "$work/silent" --fault '*:silent'
if [ -z "$windows_line" ] || [ -z "$native_line" ] || [ -z "$silent_line" ]; then
  echo "wine-com-test: the simulated pager did not start" >&2
  exit 1
fi
set_port COM1 "$windows_line"
set_port COM2 "$silent_line"
echo "Wine COM1 is $windows_line; the native run uses $native_line"

# The listing marks the port an option moved COM2 to, however it is written.
"$wine_run" "$exe" --list-ports --com2 com7: >"$work/ports" 2>&1
check "--list-ports: COM7 marked as COM2, the option after it" grep -q '^COM7 .*(COM2)' "$work/ports"

# Whatever another program left on the port, the line kpap opens is 9600 8N1
# with no flow control and nothing dropped.
KPAP_TEST_COM=COM1 "$wine_run" "$windows_tests" --gtest_filter='WindowsPortLine.*' >"$work/line-test" 2>&1
line_status=$?
tr -d '\r' <"$work/line-test" | grep -E '^\[  (FAILED|  OK|  SKIPPED)|Failure|Expected|Which is|^[A-Za-z]' | sed 's/^/    /'
check "the port's line settings read back" [ "$line_status" -eq 0 ]
check "the line test ran (was not skipped)" bash -c "! grep -q SKIPPED '$work/line-test'"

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
run_both read --json
check "read --json into a file: the bytes native's are, line ends and all" same_file "$work/windows/out.$step" "$work/native/out.$step"
run_both service off

# ---- The help speaks of this system ----
{
  "$wine_run" "$exe" --help
  for command in read service write esid show set diff batch help; do "$wine_run" "$exe" help "$command"; done
} >"$work/help" 2>&1
check "help: no device path of another system" bash -c "! grep -q /dev/ '$work/help'"
check "help: KPAP_LOG=NUL and --no-log turn the log off" bash -c "grep -q 'KPAP_LOG=NUL keeps no log' '$work/help' && grep -q -- --no-log '$work/help'"
check "help: the screens in a console window, no terminal's advice" \
  bash -c "grep -q 'console window of at least 80 x 25' '$work/help' && ! grep -q -i -e tmux -e kitty -e xterm '$work/help'"
mkdir -p "$work/bin"
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine_run" "$exe" >"$work/bin/kpap"
chmod +x "$work/bin/kpap"
bash "$here/tests/package/options_test.sh" "$work/bin" "$here" >"$work/options" 2>&1
options_status=$?
sed 's/^/    /' "$work/options"
check "help: the options each place names agree for kpap.exe too" [ "$options_status" -eq 0 ]

# ---- A bench of two stations on COM3 and COM4 ----
start_pager bench_one "$work/bench-one"
start_pager bench_two "$work/bench-two"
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

# ---- The console window closed during a write (the platform's test hook
# delivers the event as the system does, after the N-th byte sent) ----
# Byte 60 is inside bank 3. A pager that answers at once: the write and its
# read-back finish in the time the system allows, and the log says so.
closing_write() {  # NAME HOOK [SIM OPTION]...
  local name=$1 hook=$2
  shift 2
  start_pager closing_line "$work/$name" --mode service "$@"
  set_port COM1 "$closing_line"
  KPAP_TEST_CONSOLE_EVENT=$hook KPAP_LOG="Z:${work//\//\\}\\$name\\log.csv" \
    timeout 30 "$wine_run" "$exe" write "Z:${work//\//\\}\\windows\\read-before.cfg" -p COM1 \
    >"$work/$name/out" 2>"$work/$name/err" </dev/null
  tr -d '\r' <"$work/$name/err" | sed 's/^/    /'
  sed 's/^/    log: /' "$work/$name/log.csv"
  stop_pager "$work/$name"
}
closing_write closed close:60
check "window closed in bank 3: the write and its read-back finished, logged as done" \
  grep -q ',write,0,' "$work/closed/log.csv"
# The same write, natively and whole, to a pager alike.
start_pager whole_line "$work/whole" --mode service
KPAP_LOG= "$native" write "$work/windows/read-before.cfg" -p "$whole_line" >/dev/null 2>&1 </dev/null
stop_pager "$work/whole"
check "window closed in bank 3: the pager holds every bank the file has" \
  bash -c "cmp -s <(head -c 112 '$work/closed/memory.bin') <(head -c 112 '$work/whole/memory.bin')"
# A pager so slow that the write cannot end in time: broken off, and the log
# names the banks written and the one that may be half written.
closing_write slow close:21 --fault delay=200
check "window closed, write too slow to end: the log names the banks" \
  grep -q -E 'interrupted \(banks? 0(-[0-9])? written, bank [1-6] may be half written' "$work/slow/log.csv"
set_port COM1 "$windows_line"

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

# ---- --ascii draws the plain stand-ins, for a console font without the box glyphs ----
tmux new-session -d -s "$screens" -x 80 -y 25 \
  "cd '$work' && WINEPREFIX='$WINEPREFIX' '$wine_run' '$exe' --ascii; echo kpap ended; sleep 60"
check "--ascii: the title page" shows "Press any key to continue"
tmux send-keys -t "$screens" Enter
check "--ascii: the arrows as ^ and v" shows "^/v/PgUp/PgDn"
check "--ascii: no box glyph on screen" bash -c "! tmux -L '$tmux_socket' capture-pane -t '$screens' -p | grep -q '[│─║═┌┐└┘╔╗╚╝]'"
tmux send-keys -t "$screens" Escape
check "--ascii: Esc ends kpap" shows "kpap ended"
tmux kill-session -t "$screens"

# ---- Ctrl-C ends a command ----
tmux new-session -d -s "$screens" -x 80 -y 25 \
  "cd '$work' && WINEPREFIX='$WINEPREFIX' '$wine_run' '$exe' read -p COM2; echo kpap ended with \$?; sleep 60"
check "command: waits for a pager that never answers" shows "Contacting pager"
tmux send-keys -t "$screens" C-c
check "command: Ctrl-C ends it as interrupted, status 130" shows "kpap ended with 130"
check "command: Ctrl-C is said" shows "kpap: interrupted"

tmux kill-session -t "$screens"

# ---- The console window closed during F4 on the screens (the same test hook) ----
screens_closing_write() {  # NAME HOOK [SIM OPTION]...
  local name=$1 hook=$2
  shift 2
  start_pager closing_line "$work/$name" --mode service "$@"
  set_port COM1 "$closing_line"
  tmux new-session -d -s "$screens" -x 80 -y 25 \
    "cd '$work' && KPAP_TEST_CONSOLE_EVENT=$hook KPAP_LOG='Z:${work//\//\\}\\$name\\log.csv' WINEPREFIX='$WINEPREFIX' '$wine_run' '$exe'; echo kpap ended with \$?; sleep 60"
  shows "Press any key to continue" && tmux send-keys -t "$screens" Enter
  shows "Pager Settings (1)" && tmux send-keys -t "$screens" F4
  shows "kpap ended with"
  sed 's/^/    log: /' "$work/$name/log.csv"
  tmux kill-session -t "$screens"
  stop_pager "$work/$name"
}
screens_closing_write screens-closed close:60
check "screens: window closed in bank 3: F4 and its read-back finished, logged as verified" \
  grep -q ',screens,COM1,write,0,' "$work/screens-closed/log.csv"
screens_closing_write screens-slow close:21 --fault delay=200
check "screens: window closed, F4 too slow to end: the log names the banks" \
  grep -q -E 'interrupted \(banks? 0(-[0-9])? written, bank [1-6] may be half written' "$work/screens-slow/log.csv"
set_port COM1 "$windows_line"

# ---- Ctrl-B breaks off a batch row's wait, and the console's line mode comes back ----
printf 'capcode_a\r\n1119\r\n' >"$work/ctrl-b-plan.csv"
tmux new-session -d -s "$screens" -x 100 -y 25 \
  "cd '$work' && KPAP_LOG=NUL WINEPREFIX='$WINEPREFIX' '$wine_run' '$exe' batch ctrl-b-plan.csv -p COM2; echo kpap ended with \$?; sleep 60"
check "batch: asks for the pager" shows "Pager 1 of 1"
tmux send-keys -t "$screens" Enter
check "batch: the row offers Ctrl-B while it waits for the pager" shows "(Ctrl-B breaks off)"
tmux send-keys -t "$screens" x C-b
check "batch: Ctrl-B breaks the row's wait off" shows "Pager 1 of 1 failed: Ctrl-B pressed, function terminated !"
tmux send-keys -t "$screens" q Enter
check "batch: the answer q read as a line again, status 1" shows "kpap ended with 1"
tmux kill-session -t "$screens"

# ---- A console smaller than 80 x 25 shows the notice, refuses keys, and Esc still quits ----
tmux new-session -d -s "$screens" -x 70 -y 20 \
  "cd '$work' && WINEPREFIX='$WINEPREFIX' '$wine_run' '$exe'; echo kpap ended with \$?; sleep 60"
check "small console: the notice, for a console window, with the size now" \
  shows "kpap needs a console window of 80 x 25 characters; this one is 70 x"
tmux send-keys -t "$screens" F5
sleep 1
check "small console: F5 is refused unseen (no wait for the pager)" bash -c "! tmux -L '$tmux_socket' capture-pane -t '$screens' -p | grep -q 'Ctrl-B'"
tmux send-keys -t "$screens" Escape
check "small console: Esc quits" shows "kpap ended with 0"
tmux kill-session -t "$screens"

# ---- A batch answered through a pipe, resumed with its plan named in another case and with the other slash ----
windows_work="Z:${work//\//\\}"
export KPAP_LOG="$windows_work\\service-log.csv"
printf 'capcode_a,capcode_b,capcode_c,user_name\r\n1234567,1000007,1000015,Resumed\r\n' >"$work/plan.csv"
# The operator's Enter through a pipe of this system, which Wine's pipes cannot peek at.
printf '\n' | "$wine_run" "$exe" batch "Z:$work/plan.csv" -p COM1 >"$work/batch.out" 2>"$work/batch.err"
batch_status=$?
tr -d '\r' <"$work/batch.err" | sed 's/^/    /'
check "batch: the row done, its Enter read from the pipe" [ "$batch_status" -eq 0 ]
"$wine_run" "$exe" batch "${windows_work^^}\\PLAN.CSV" -p COM1 --resume >"$work/resume.out" 2>"$work/resume.err" </dev/null
resume_status=$?
tr -d '\r' <"$work/resume.err" | sed 's/^/    /'
check "batch --resume: PLAN.CSV is the plan done before" grep -q "done before, passed over" "$work/resume.err"
check "batch --resume: nothing left to do (exit 0)" [ "$resume_status" -eq 0 ]
unset KPAP_LOG

# ---- A plan and a log in a folder the system's code page cannot spell ----
unicode_dir="$WINEPREFIX/drive_c/tmp/Zürich-Ωmega"  # in the prefix, which outlives the run: made afresh
rm -rf "$unicode_dir"
mkdir -p "$unicode_dir"
printf 'capcode_a,capcode_b,capcode_c,user_name\r\n1234567,1000007,1000015,Abroad\r\n' >"$unicode_dir/plan.csv"
printf '\n' | LC_ALL=C.UTF-8 KPAP_LOG='C:\tmp\Zürich-Ωmega\service-log.csv' \
  "$wine_run" "$exe" batch 'C:\tmp\Zürich-Ωmega\plan.csv' -p COM1 >"$work/unicode.out" 2>"$work/unicode.err"
unicode_status=$?
sed 's/^/    /' "$work/unicode.err"
check "batch in Zürich-Ωmega: the row done" [ "$unicode_status" -eq 0 ]
check "batch in Zürich-Ωmega: its log there, with the row" grep -q batch-row "$unicode_dir/service-log.csv"
check "batch in Zürich-Ωmega: the summary names both in UTF-8, with one separator" \
  bash -c "grep 'plan C:' '$work/unicode.err' | grep -F 'plan C:\tmp\Zürich-Ωmega\plan.csv, log C:\tmp\Zürich-Ωmega\service-log.csv' | grep -qv /"
rm -rf "$unicode_dir"

# ---- Three pager images that together hold every byte value in banks 0 to 6 ----
# Each holds 0x11 and 0x13 (XON and XOFF) where the settings keep bytes as
# they are, so that they go both ways on the line; byte 0 gives every
# address frame 7, so that the write's frame check passes; the first holds a
# user name with PC characters (e acute 0x82, pound 0x9C).
make_images() {
  local -a memory fixed slots
  local k p v=0
  for ((p = 0; p < 384; p++)); do memory[p]=0; done
  force() { memory[$1]=$2; fixed[$1]=1; }
  for k in 0 1 2; do
    force $((k * 128)) 15
    force $((k * 128 + 32)) 17
    force $((k * 128 + 33)) 19
  done
  local name=(67 97 102 130 32 156 53 32 32 32 32 32 32 32 32 32)  # "Cafe £5" in the PC set
  for ((p = 0; p < 16; p++)); do force $((80 + p)) "${name[p]}"; done
  # The bytes the settings keep as they are first, then the rest.
  for k in 0 1 2; do
    for ((p = 34; p <= 106; p++)); do [ -z "${fixed[k * 128 + p]:-}" ] && slots+=($((k * 128 + p))); done
  done
  for k in 0 1 2; do
    for p in $(seq 1 31) $(seq 107 111); do slots+=($((k * 128 + p))); done
  done
  for p in "${slots[@]}"; do
    while [ $v -eq 17 ] || [ $v -eq 19 ]; do v=$((v + 1)); done
    [ $v -gt 255 ] && break
    memory[p]=$v
    v=$((v + 1))
  done
  for k in 0 1 2; do
    local format=""
    for ((p = 0; p < 128; p++)); do format+=$(printf '\\%03o' "${memory[k * 128 + p]}"); done
    printf "$format" >"$work/image-$k.bin"
  done
}
make_images
values=$(for k in 0 1 2; do head -c 112 "$work/image-$k.bin"; done | od -An -v -tu1 | tr -s ' ' '\n' | grep -v '^$' | sort -un | wc -l)
check "images: banks 0 to 6 of the three hold all 256 byte values" [ "$values" -eq 256 ]
for k in 0 1 2; do
  check "image $k: holds 0x11 and 0x13" bash -c "head -c 112 '$work/image-$k.bin' | od -An -v -tx1 | grep -q ' 11' && head -c 112 '$work/image-$k.bin' | od -An -v -tx1 | grep -q ' 13'"
done

# Both pagers restarted in service mode with image K as their memory.
load_image() {
  local side
  for side in windows native; do
    stop_pager "$work/$side"
    cp "$work/image-$1.bin" "$work/$side/memory.bin"
  done
  start_pager windows_line "$work/windows" --mode service
  start_pager native_line "$work/native" --mode service
  set_port COM1 "$windows_line"
}
for k in 0 1 2; do
  load_image $k
  run_both read -o @image-$k.cfg
  check "image $k read: the file as native, byte for byte" same_file "$work/windows/image-$k.cfg" "$work/native/image-$k.cfg"
  run_both write @image-$k.cfg
  run_both read -o @image-$k-again.cfg
  check "image $k read back: the file as native, byte for byte" same_file "$work/windows/image-$k-again.cfg" "$work/native/image-$k-again.cfg"
done

# ---- PC characters of a name: wide characters to a console, UTF-8 into a file ----
"$wine_run" "$exe" show "$windows_work\\windows\\image-0.cfg" >"$work/show.out" 2>&1
check "show into a file: the name in UTF-8" grep -qF "Café £5" "$work/show.out"
tmux new-session -d -s "$screens" -x 100 -y 40 \
  "cd '$work' && WINEPREFIX='$WINEPREFIX' '$wine_run' cmd /c '$(winepath -w "$exe" 2>/dev/null)' show '$windows_work\\windows\\image-0.cfg'; echo show ended with \$?; sleep 60"
check "show in cmd.exe's console: the name as its characters" shows "Café £5"
check "show in cmd.exe's console: ended" shows "show ended with 0"
tmux kill-session -t "$screens"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
