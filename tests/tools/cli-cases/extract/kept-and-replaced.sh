# -n keeps existing files and the summary says so; -y replaces them.
tvsfx extract -q -o out z.zip
printf 'mine\n' > out/tree/readme.md
rm out/tree/docs/a.txt
tvsfx extract -n -o out z.zip
cat out/tree/readme.md
tvsfx extract --no-overwrite -o out z.zip
tvsfx extract -n -y -o out z.zip tree/readme.md
cat out/tree/readme.md
