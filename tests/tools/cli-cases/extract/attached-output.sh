# 7zz's spelling: the folder attached to -o.
tvsfx extract -oout7 z.zip
find out7 -type f | sort
