#!/bin/sh
# Installs the build tree into a temporary DESTDIR under each prefix, checks
# every file that lands there, runs the installed programs and manual pages,
# then removes it all again the way `make uninstall` does.
set -eu
build=$1
source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# The default prefix stripped, as `make install` installs, and one elsewhere
# with the symbols kept, as `make install-debug` does: nothing may depend on
# where it goes.
for prefix in /usr/local /opt/kpap; do
  if [ "$prefix" = /usr/local ]; then strip=--strip symbols=stripped; else strip= symbols="not stripped"; fi
  DESTDIR="$root" cmake --install "$build" --prefix "$prefix" $strip >/dev/null

  expected="bin/kpap
bin/kpap-pager-sim
share/bash-completion/completions/kpap
share/bash-completion/completions/kpap-pager-sim
share/doc/kpap/changelog.gz
share/doc/kpap/copyright
share/man/man1/kpap-pager-sim.1.gz
share/man/man1/kpap.1.gz"
  installed=$(cd "$root$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  if [ "$installed" != "$expected" ]; then
    echo "installed files differ from the expected ones:"; echo "$installed"; exit 1
  fi
  if [ -n "$(cd "$root" && find . ! -type d ! -path "./${prefix#/}/*")" ]; then
    echo "files outside the prefix:"; (cd "$root" && find . ! -type d ! -path "./${prefix#/}/*"); exit 1
  fi

  test -x "$root$prefix/bin/kpap" && test -x "$root$prefix/bin/kpap-pager-sim"
  for program in kpap kpap-pager-sim; do
    file -b "$root$prefix/bin/$program" | grep -q ", $symbols" || { echo "$prefix/bin/$program is not $symbols"; exit 1; }
  done
  "$root$prefix/bin/kpap" --version | grep -qx "kpap [0-9.]*"
  "$root$prefix/bin/kpap-pager-sim" --version | grep -qx "kpap-pager-sim [0-9.]*"
  version=$("$root$prefix/bin/kpap" --version | cut -d' ' -f2)
  zcat "$root$prefix/share/man/man1/kpap.1.gz" | head -n 1 | grep -q "\"kpap $version\"" || { echo "kpap.1 does not describe version $version"; exit 1; }
  MANWIDTH=80 man -l "$root$prefix/share/man/man1/kpap.1.gz" | grep -q -- "--list-ports"
  MANWIDTH=80 man -l "$root$prefix/share/man/man1/kpap-pager-sim.1.gz" | grep -q -- "--memory"

  DESTDIR="$root" "$source/tools/uninstall.sh" "$build" "$prefix" >/dev/null
  left=$(find "$root" ! -type d)
  if [ -n "$left" ]; then
    echo "left after uninstall:"; echo "$left"; exit 1
  fi
done
echo "install, run and uninstall under /usr/local and /opt/kpap: ok"
