#!/bin/sh
# Builds the Debian package from the build tree, checks its name, its
# computed dependencies and that it has no maintainer scripts, lints it,
# unpacks it and runs the kpap inside.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(find "$work/out" -maxdepth 1 -name 'kpap_*.deb')
[ "$(echo "$deb" | wc -l)" -eq 1 ] && [ -n "$deb" ] || { echo "no single kpap_*.deb in $work/out"; ls "$work/out"; exit 1; }
arch=$(dpkg --print-architecture)
case $(basename "$deb") in
  kpap_[0-9]*.[0-9]*_"$arch".deb) ;;
  *) echo "unexpected package name $(basename "$deb")"; exit 1 ;;
esac

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q "libc6" || { echo "the dependencies were not computed from the binaries"; exit 1; }
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm config; do
  [ ! -e "$work/control/$script" ] || { echo "unexpected maintainer script $script"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/kpap usr/bin/kpap-pager-sim usr/share/man/man1/kpap.1.gz usr/share/man/man1/kpap-pager-sim.1.gz \
            usr/share/bash-completion/completions/kpap usr/share/bash-completion/completions/kpap-pager-sim \
            usr/share/doc/kpap/copyright usr/share/doc/kpap/changelog.gz; do
  [ -f "$work/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
"$work/root/usr/bin/kpap" --version | grep -qx "kpap [0-9.]*"
version=$("$work/root/usr/bin/kpap" --version | cut -d' ' -f2)
zcat "$work/root/usr/share/doc/kpap/changelog.gz" | head -n 1 | grep -q "^kpap ($version) " ||
  { echo "the changelog's first entry is not version $version"; exit 1; }
# Errors fail it; warnings are shown (lintian has no informational tags on by default).
lintian --fail-on error "$deb" || { echo "lintian found errors in $(basename "$deb")"; exit 1; }
echo "$(basename "$deb"): ok"
