# A folder given as FILE is said to be one, by every command.
mkdir box
for c in list info test extract; do
  tvsfx $c box || echo "$c: $?"
done
