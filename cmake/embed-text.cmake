# Writes a C++ source that holds text files as NUL-terminated byte arrays.
# cmake -DOUT=file.cpp -DNAMES="a;b" -DFILES="x.ini;y.ini" -P embed-text.cmake
# Array NAMES[i] holds the bytes of FILES[i]; the source includes nothing.
set(code "// Generated from the project's text files by cmake/embed-text.cmake; do not edit.\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ ${file} hex HEX)
  # Every byte as a \x escape of its own: the text's bytes, whatever they are.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  string(APPEND code "extern const char ${name}[];\nconst char ${name}[] = \"${bytes}\";\n")
endforeach()
file(WRITE ${OUT}.new "${code}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
file(REMOVE ${OUT}.new)
