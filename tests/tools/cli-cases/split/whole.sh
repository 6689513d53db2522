# Every piece there: each set lists from any of its pieces.
for f in sp.zip sp.z01 s7.zip.001 setup.exe setup.e02; do tvsfx list "$f" | tail -1; done
