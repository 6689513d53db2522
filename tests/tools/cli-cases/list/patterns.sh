# Patterns as extract takes them, a folder picking what is inside; the
# totals are those of the entries listed.
tvsfx list py.zip 'tree/*.txt' 'tree/run.*'
tvsfx list py.zip tree
