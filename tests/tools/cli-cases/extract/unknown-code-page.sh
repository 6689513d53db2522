tvsfx extract -O cp9999 z.zip
