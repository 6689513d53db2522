# -c: the selected files' bytes in entry order (not the patterns' order),
# nothing made, no summary.
tvsfx extract -c z.zip tree/readme.md 'tree/docs/*.txt' > bytes
cat bytes
ls
