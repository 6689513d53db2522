# By default a link entry is a plain file holding its target, with a note.
tvsfx extract -o out links.zip
find out -type l
cat out/tree/latest; echo
