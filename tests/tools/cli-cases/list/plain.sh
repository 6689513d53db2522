# The header, one line per entry with its compressed size and ratio, the
# totals line.
tvsfx list py.zip
