# test decodes and checks every entry and writes nothing.
tvsfx test ok.zip
tvsfx test -x 'm*' ok.zip
tvsfx test -p Secret-1 aes.zip
ls
