# The same five entries however the directory stands: in order, out of
# order, two records sharing a local header (listed; extraction refuses
# them), no directory where the end record says (the local headers give
# them); a directory all of whose records share one header is refused, and
# so is one with a record broken off, and neither prints a line of it.
for z in dirs unsorted shared moved allshared cut; do
  echo "== $z"
  tvsfx list $z.zip || echo "status $?"
  tvsfx list --json $z.zip >/dev/null 2>&1 || echo "json status $?"
done 2>&1
