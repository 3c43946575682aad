#!/bin/sh
# Removes the files that installing build tree BUILD puts under DESTDIR/PREFIX.
# The list comes from installing once more into a scratch directory, so it is
# right whatever was installed from this tree before.
set -e
build=$1
prefix=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$scratch$prefix" && find . ! -type d) | while IFS= read -r file; do
  rm -fv "$DESTDIR$prefix/${file#./}"
done
