# Without -O such a name is read in code page 437, as before.
tvsfx list kr.zip | sed -n 3p
