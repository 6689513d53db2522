# A pattern naming a folder picks what is inside it, with or without '/'.
tvsfx extract -o one z.zip tree/docs
tvsfx extract -o two z.zip tree/docs/deep/
find one two -type f | sort
