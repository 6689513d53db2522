# --symlinks: the links whose targets stay inside DIR become links (Windows:
# where the system makes them); the others stay files, with a note.
tvsfx extract --symlinks -j 1 -o out links.zip
for l in $(find out -type l | sort); do echo "$l -> $(readlink "$l")"; done
cat out/tree/abs; echo
