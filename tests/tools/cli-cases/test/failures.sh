# Each failed entry: one line naming it, the words, the ZEM_ERR_* name.
tvsfx test damaged.zip || echo "status $?"
tvsfx test d64.zip || echo "status $?"
tvsfx test -p wrong aes.zip || echo "status $?"
tvsfx test aes.zip || echo "status $?"
