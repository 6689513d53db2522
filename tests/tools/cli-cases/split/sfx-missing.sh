# A self-extractor's volume.
rm setup.e01
for c in list test info extract; do tvsfx $c setup.exe > /dev/null || echo "$c: $?"; done
