tvsfx list -v enc.zip
tvsfx list zc.zip
