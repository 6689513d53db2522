# Every option of every command's table is in tvsfx --help (its synopsis)
# and in the manual page, which the same tables print.
tvsfx --help > usage
tvsfx help --man > page
for c in info list extract test make; do
  for o in $(tvsfx help $c | grep -oE -- '^  (-[a-zA-Z]|--[a-z-]+)' | tr -d ' '); do
    case $o in -h|--help|--version) continue ;; esac
    grep -qF -- "[$o" usage || echo "$c: $o not in --help"
    grep -qF -- "$(printf '%s' "$o" | sed 's/-/\\-/g')" page || echo "$c: $o not in the manual"
  done
done
sed -n '1,6p' usage
