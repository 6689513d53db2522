#!/usr/bin/env bash
# The install step and the Debian package of the native build: both put
# tvsfx in bin/, its manual in share/man/man1/ and the stub in
# share/torvanix-sfx/, and the installed tvsfx make finds the stub there
# without --stub.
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
  # The manual is the installed tvsfx's own, every option of every command in it.
  local page="$prefix/share/man/man1/tvsfx.1"
  cmp -s "$page" <("$prefix/bin/tvsfx" help --man) || fail "no tvsfx(1) in $prefix/share/man/man1, or another"
  local help
  for command in info list extract test make; do
    help=$("$prefix/bin/tvsfx" help "$command")
    while read -r option; do
      grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$page" || fail "tvsfx(1) lacks $command's $option"
    done < <(grep -oE -- '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | tr -d ' ,' | sort -u)
  done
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
grep -q ' ./usr/share/man/man1/tvsfx.1' <<<"$listing" || fail "the package has no tvsfx(1)"
grep -q ' ./usr/share/doc/torvanix-sfx/copyright$' <<<"$listing" || fail "the package has no copyright file"
dpkg-deb -x "$deb" "$work/root"
check_prefix "$work/root/usr"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$work/root/usr/share/doc/torvanix-sfx/copyright" || fail "the copyright file is not in Debian's format"
# Stripped: no symbol table and no debugging sections left in the program.
sections=$(objdump -h "$work/root/usr/bin/tvsfx")
if grep -qE ' \.(symtab|debug_info) ' <<<"$sections"; then
  fail "the packaged tvsfx is not stripped"
fi
echo "install test: cmake --install and $(basename "$deb") pass"
