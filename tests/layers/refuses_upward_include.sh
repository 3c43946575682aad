#!/bin/sh
# tools/check-layers on a tiny tree: an include that runs downward passes, one
# that runs upward (the link reaching into the screens), one from a front end
# past operations/, one from the batches into the command line and one
# between the front ends are each refused by name.
set -u
check=${1:?usage: refuses_upward_include.sh CHECK_LAYERS}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/link" "$tree/app" "$tree/cli" "$tree/fleet" "$tree/settings"
printf '#pragma once\n' >"$tree/settings/record.h"
printf '#include "settings/record.h"\n#include "link/link.h"\n#include <cstdio>\n' >"$tree/link/serial.cpp"
printf '#pragma once\n' >"$tree/link/link.h"
if ! sh "$check" "$tree" 2>"$tree/out"; then
  echo "a downward include was refused:"; cat "$tree/out"; exit 1
fi

fails=0
refused() {  # FILE INCLUDE: the check must name the file and the include
  printf '#include "%s"\n' "$2" >"$tree/$1"
  if sh "$check" "$tree" 2>"$tree/out"; then
    echo "not refused: $1 including $2"; fails=1
  elif ! grep -q "^$1:1: includes $2" "$tree/out"; then
    echo "refused without naming $1 and $2:"; cat "$tree/out"; fails=1
  fi
  rm -f "$tree/$1"
}
refused link/upward.cpp app/screen_settings.h
refused settings/upward.h link/link.h
refused cli/sideways.cpp app/pages.h
refused fleet/upward.cpp cli/cli.h
exit $fails
