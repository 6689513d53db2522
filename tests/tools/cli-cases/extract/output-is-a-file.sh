# -o naming a file: one line, status 2, nothing tried.
printf 'x' > afile
tvsfx extract -o afile z.zip
