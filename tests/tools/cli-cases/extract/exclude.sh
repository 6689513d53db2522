# -x, repeatable, leaves entries out; a folder named leaves out what is inside.
tvsfx extract -o out -x tree/docs -x '*.sh' z.zip
find out | sort
