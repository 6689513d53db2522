# The missing piece is named, with ZEM_ERR_MISSING_VOLUME, by every command.
rm sp.z02
for c in list test info extract; do tvsfx $c sp.zip > /dev/null || echo "$c: $?"; done
tvsfx list sp.z01 > /dev/null || echo "list sp.z01: $?"
rm sp.zip
tvsfx list sp.z01 > /dev/null || echo "list without sp.zip: $?"
