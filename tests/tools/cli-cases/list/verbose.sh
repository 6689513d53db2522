# -v: the CRC-32, the method's level or dictionary, the host and the Unix
# mode, l for a link; '-' for an entry made on FAT.
tvsfx list -v py.zip
tvsfx list -v iz.zip
tvsfx list -v lz.zip
