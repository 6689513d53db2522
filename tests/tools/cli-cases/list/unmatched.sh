# A pattern that names nothing: the listing of the rest, a line, status 1.
tvsfx list py.zip tree/su 'no*'
