# 7zz's pieces: a gap, and the last piece missing.
mv s7.zip.002 away
for c in list test extract; do tvsfx $c s7.zip.001 > /dev/null || echo "$c: $?"; done
mv away s7.zip.002
rm s7.zip.003
tvsfx list s7.zip.001 > /dev/null || echo "list: $?"
