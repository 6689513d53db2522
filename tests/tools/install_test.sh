#!/usr/bin/env bash
# The install step and the Debian package of the native build: both put
# tvsfx in bin/ and the stub in share/torvanix-sfx/, and the installed tvsfx
# make finds the stub there without --stub.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/tvx-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }
stub=$(cmake -L -N "$build" | sed -n 's/^TVX_STUB:FILEPATH=//p')
[ -f "$stub" ] || fail "missing: the stub at '$stub' (TVX_STUB: build the win32 tree first)"

mkdir -p "$work/in/docs"
printf 'installed\n' > "$work/in/readme.txt"
printf 'docs\n' > "$work/in/docs/a.txt"

# Checks a prefix: the files where they belong, a build without --stub
# that lists back what went in.
check_prefix() {
  local prefix=$1
  [ -x "$prefix/bin/tvsfx" ] || fail "no $prefix/bin/tvsfx"
  cmp -s "$stub" "$prefix/share/torvanix-sfx/torvanix-sfx.exe" || fail "no stub in $prefix/share/torvanix-sfx"
  "$prefix/bin/tvsfx" make -q -o "$work/out.exe" "$work/in/." || fail "the installed tvsfx make failed"
  local entries
  entries=$("$prefix/bin/tvsfx" list "$work/out.exe")
  grep -q 'docs/a.txt' <<<"$entries" || fail "the built self-extractor lacks docs/a.txt"
  rm -f "$work/out.exe"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_prefix "$work/prefix"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null) || fail "cpack -G DEB failed"
deb=$(ls "$work"/deb/*.deb)
listing=$(dpkg-deb -c "$deb")
grep -q ' ./usr/bin/tvsfx$' <<<"$listing" || fail "the package has no /usr/bin/tvsfx"
grep -q ' ./usr/share/torvanix-sfx/torvanix-sfx.exe$' <<<"$listing" || fail "the package has no stub"
dpkg-deb -x "$deb" "$work/root"
check_prefix "$work/root/usr"
echo "install test: cmake --install and $(basename "$deb") pass"
