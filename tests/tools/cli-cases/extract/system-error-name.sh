# A file where a folder must go: each entry below it fails with the
# system's words and the system's name for the error.
mkdir out
printf 'x' > out/tree
tvsfx extract -j 1 -o out z.zip tree/docs/deep
