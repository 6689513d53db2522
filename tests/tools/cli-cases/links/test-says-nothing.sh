# test writes nothing, so it has no note either.
tvsfx test links.zip
