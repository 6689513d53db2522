# A pattern that names nothing is a failure of its own; the rest goes on.
tvsfx extract -o out z.zip tree/readme.md 'nothing*'
