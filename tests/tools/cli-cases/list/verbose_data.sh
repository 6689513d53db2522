# -v reads each LZMA entry's dictionary from its data, between the records.
tvsfx list -v lz2.zip
