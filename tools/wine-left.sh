#!/bin/sh
# Fails when a process that make test-windows started is still running: any
# process of its Wine prefix (Wine programs, wineserver, the tmux server the
# COM test ran its consoles in, all of which carry the prefix in their
# environment) or a simulated pager of this tree. Waits for the prefix's
# wineserver to end first, as it does a moment after its last program.
#
# Usage: tools/wine-left.sh KPAP_PAGER_SIM   (WINEPREFIX as tools/wine-run takes it)
here=$(cd "$(dirname "$0")/.." && pwd)
sim=$(realpath "$1")
prefix=${WINEPREFIX:-$here/build-windows/wineprefix}
WINEPREFIX=$prefix timeout 30 wineserver -w 2>/dev/null
# This script, what runs it and what it runs may carry the prefix too.
parent_of() { sed 's/.*) . //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1; }
ours=" "
p=$$
while [ -n "$p" ] && [ "$p" -gt 1 ]; do
  ours="$ours$p "
  p=$(parent_of "$p")
done
left=""
for dir in /proc/[0-9]*; do
  pid=${dir#/proc/}
  case "$ours" in *" $pid "*) continue ;; esac
  [ "$(parent_of "$pid")" = $$ ] && continue
  if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
    left="$left $pid"
    continue
  fi
  [ "$(readlink "$dir/exe" 2>/dev/null)" = "$sim" ] && left="$left $pid"
done
[ -z "$left" ] && exit 0
echo "test-windows: processes it started are still running:"
for pid in $left; do echo "  $pid $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"; done
exit 1
