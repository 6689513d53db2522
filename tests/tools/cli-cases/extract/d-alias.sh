# unzip's spelling: -d DIR.
tvsfx extract -q -d out z.zip tree/docs/a.txt
find out | sort
