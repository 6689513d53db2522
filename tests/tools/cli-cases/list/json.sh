tvsfx list --json py.zip 'tree/[nlD]*'
tvsfx list --json py.zip nothing || echo "status $?"
